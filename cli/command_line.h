// SPDX-License-Identifier: GPL-2.0-or-later
// The command line as vlanctl's users meet it, on top of CLI11: help in this program's
// words that fits a terminal of 80 columns, an unknown command answered with the nearest
// one, and CLI11's refusals told in this program's words.
#pragma once

#include "base/language.h"
#include "base/message_text.h"
#include "cli/terminal_text.h"

#include <CLI/CLI.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace q7352::cli {

inline constexpr std::size_t kHelpWidth = 80;

// The group of the commands in the help, headed in the reader's language.
inline constexpr const char* kCommandsGroup = N_("Commands");

// CLI11's help in the reader's language with the descriptions wrapped beside the column of
// names, the commands called commands and the positionals arguments, an option shown with the name
// of its value alone (the usage line tells what is required), and the options of no group left out.
class HelpFormat : public CLI::Formatter {
public:
    HelpFormat();
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override;
    std::string make_usage(const CLI::App* app, std::string name) const override;
    std::string make_group(std::string group, bool is_positional,
                           std::vector<const CLI::Option*> options) const override;
    std::string make_subcommands(const CLI::App* app, CLI::AppFormatMode mode) const override;
    std::string make_description(const CLI::App* app) const override;
    std::string make_subcommand(const CLI::App* command) const override;
    std::string make_option_opts(const CLI::Option* option) const override;
    std::string make_option_desc(const CLI::Option* option) const override;
};

// "unknown command 'sho'; did you mean 'show'?": the names that word most likely meant
// (those it begins, else those a slip or two away), else every name.
std::string unknown_command(std::string_view word, const std::vector<std::string>& names);

// The names that word most likely meant, as unknown_command finds them; none if no name is
// near.
std::vector<std::string> nearest(std::string_view word, const std::vector<std::string>& names);

// "unknown option '--jsno'; did you mean '--json'?": the options of the program and of the
// command given.
std::string unknown_option(std::string_view word, const CLI::App& app, const CLI::App* command);

// The command line with its command word put first, after the options before the words, if
// a word after the first one is a command: "q7352 set PORT_2=1-4" for "q7352 PORT_2=1-4 set".
std::optional<std::string> in_order(const CLI::App& app, const std::string& program, int argc,
                                    char** argv, const std::vector<std::string>& names);

// What a look at the command line finds before CLI11 parses it: the command word, the
// first word that is neither an option nor an option's value; or an option given a value
// that takes none, or none where it takes one.
struct CommandWord {
    std::optional<std::string> word;
    std::string refusal; // "--port needs SETTING"
};
CommandWord find_command_word(CLI::App& app, int argc, char** argv);

// The language that --lang asks for, looked for before CLI11 parses: everything the program
// says, the refusal of the command line and the help among it, comes in it. The last --lang
// counts; wrong holds a value that names no language.
struct LanguageWord {
    std::optional<Language> language;
    std::optional<std::string> wrong;
};
LanguageWord language_word(int argc, char** argv);

// CLI11's refusal of a command line, in this program's words; command is the command it
// had found, if any.
std::string refusal(const CLI::App& app, const CLI::App* command, const CLI::ParseError& error);

} // namespace q7352::cli
