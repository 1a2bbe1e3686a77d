// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/command_line.h"

#include "base/language.h"
#include "base/message_text.h"

#include <algorithm>
#include <cctype>

namespace q7352::cli {

namespace {

// Where the descriptions begin: room for the longest name, "--port SETTING".
constexpr std::size_t kNameColumn = 22;

std::string lower_case(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        // The cast to unsigned char is needed for bytes of 0x80 and up, as in UTF-8 words: where
        // char is signed they would reach std::tolower as negative numbers, for which it is not
        // defined.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

// The edits (a character added, dropped, changed, or two neighbours swapped) that turn a
// into b.
std::size_t slips(std::string_view a, std::string_view b) {
    // d[i][j] is the fewest edits that turn the first i characters of a into the first j of b. Row
    // 0 and column 0 stand for the empty beginnings, hence one more of each than there are
    // characters.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        // Down to the empty text, each of the i characters has to be dropped.
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        // Up from the empty text, each of the j characters has to be added.
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The cheapest of three ways here: drop a's character, add b's, or put one for the
            // other, which costs nothing when they are the same.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Two swapped neighbours count as one slip, not as two changes. "--jsno" and "--json"
            // agree up to d[4][4] = 0, so d[6][6] is 1. The tests of i and j come first, as the
            // indices less 2 would wrap below zero.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// "'a'", "'a' or 'b'", "'a', 'b' or 'c'": last joins the last two, "%s or %s" or "%s and
// %s" in the reader's language.
std::string listed(const std::vector<std::string>& names, const char* last) {
    // An empty list gives an empty text. A single name is taken by the first branch although it is
    // also the last, so the joining word is not used for it.
    std::string text;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k == 0) {
            text = q7352::quoted(names[k]);
        } else if (k + 1 == names.size()) {
            // The whole text so far fills the first %s: "'a', 'b'" and 'c' become "'a', 'b' or
            // 'c'".
            text = filled(last, text, q7352::quoted(names[k]));
        } else {
            // TRANSLATORS: between the names of a list, "'show', 'set' or 'save'".
            text += _(", ") + q7352::quoted(names[k]);
        }
    }
    return text;
}

// The groups of the help, named in English where the options and commands are made, and
// headed in the reader's language.
const char* const kGroups[] = {N_("Options"), kCommandsGroup, N_("Arguments")};

std::string heading(const std::string& group) {
    // The search compares contents, not pointers, and in English: a group passed already
    // translated would not be found. A group that is not in the table is headed by its own name as
    // it stands.
    const auto known = std::find(std::begin(kGroups), std::end(kGroups), group);
    // TRANSLATORS: a heading of the help, such as "Options:"; %s is the group's name.
    return filled(_("%s:"), known == std::end(kGroups) ? group.c_str() : _(*known));
}

// A name in the column of names, then its description wrapped beside it.
std::string beside(const std::string& name, std::string_view description) {
    const std::string indent(kNameColumn, ' ');
    std::string text = "  " + name;
    // The two blanks count too: a name of 19 characters makes 21 and leaves one blank before the
    // description, while one of 20 or more fills the column of 22 and sends the description to the
    // next line.
    if (text.size() >= kNameColumn) {
        text += "\n" + indent;
    } else {
        text.resize(kNameColumn, ' ');
    }
    // The text is wrapped to 80 - 22 = 58 columns, and the indent put after each of its line
    // breaks keeps the further lines under the first.
    for (const char c : wrapped(description, kHelpWidth - kNameColumn)) {
        text += c;
        if (c == '\n') {
            text += indent;
        }
    }
    return text + "\n";
}

} // namespace

HelpFormat::HelpFormat() {
    // CLI11's own make_option still lays out the options, to this width. beside() sets the
    // commands by the same constant, so the two columns line up; change them together.
    column_width(kNameColumn);
    label("SUBCOMMAND", "COMMAND");
    // The name stays in English here, because heading() looks it up in kGroups and translates it
    // only when the help is made.
    label("Positionals", kGroups[2]);
}

// As CLI11's own, but for the options of no group, which it would mark by a blank line.
std::string HelpFormat::make_help(const CLI::App* app, std::string name,
                                  CLI::AppFormatMode mode) const {
    std::string text = make_description(app) + make_usage(app, name) + make_positionals(app);
    std::string groups;
    for (const std::string& group : app->get_groups()) {
        const std::vector<const CLI::Option*> options =
            app->get_options([&](const CLI::Option* option) {
                // Positionals are left out here since make_positionals has already put them in the
                // text.
                return option->get_group() == group && option->nonpositional();
            });
        // The second test spares a heading with nothing below it, for a group that holds
        // positionals only.
        if (!group.empty() && !options.empty()) {
            groups += (groups.empty() ? "" : "\n") + make_group(group, false, options);
        }
    }
    return text + groups + make_subcommands(app, mode) + "\n" + make_footer(app);
}

std::string HelpFormat::make_usage(const CLI::App* app, std::string name) const {
    std::string usage = std::move(name);
    if (!app->get_options([](const CLI::Option* option) { return option->nonpositional(); })
             .empty()) {
        // TRANSLATORS: in the usage line, "Usage: vlanctl [OPTIONS] COMMAND".
        usage += filled(" [%s]", _("OPTIONS"));
    }
    for (const CLI::Option* positional :
         app->get_options([](const CLI::Option* option) { return option->get_positional(); })) {
        // CLI11's make_option_usage puts square brackets around an argument that may be left out,
        // which is how the reader learns what is required.
        usage += " " + make_option_usage(positional);
    }
    // The empty filter asks for every command the program defines. Without an argument CLI11 would
    // return the commands found by the parse instead.
    if (!app->get_subcommands({}).empty()) {
        usage += " " + get_label("SUBCOMMAND");
    }
    return filled(_("Usage: %s"), usage) + "\n";
}

std::string HelpFormat::make_group(std::string group, bool is_positional,
                                   std::vector<const CLI::Option*> options) const {
    std::string text = "\n" + heading(group) + "\n";
    for (const CLI::Option* option : options) {
        text += make_option(option, is_positional);
    }
    return text;
}

std::string HelpFormat::make_subcommands(const CLI::App* app, CLI::AppFormatMode) const {
    std::vector<std::string> groups;
    for (const CLI::App* command : app->get_subcommands({})) {
        // The groups come in the order in which their first commands were added, each once. A
        // sorted set would lose that order.
        if (std::find(groups.begin(), groups.end(), command->get_group()) == groups.end()) {
            groups.push_back(command->get_group());
        }
    }
    std::string text;
    for (const std::string& group : groups) {
        text += "\n" + heading(group) + "\n";
        for (const CLI::App* command :
             app->get_subcommands([&](const CLI::App* sub) { return sub->get_group() == group; })) {
            text += make_subcommand(command);
        }
    }
    return text;
}

std::string HelpFormat::make_description(const CLI::App* app) const {
    const std::string description = app->get_description();
    // Without a description not even the line break is returned, so that the help then starts with
    // its usage line.
    return description.empty() ? std::string() : wrapped(description, kHelpWidth) + "\n";
}

std::string HelpFormat::make_subcommand(const CLI::App* command) const {
    return beside(command->get_name(), command->get_description());
}

std::string HelpFormat::make_option_opts(const CLI::Option* option) const {
    // A type size of 0 marks a flag, which has no value to name. For an option that takes one the
    // result begins with a blank, as in " SETTING", to part it from the option's name.
    if (option->get_positional() || option->get_type_size() == 0) {
        return {};
    }
    return " " + option->get_type_name();
}

std::string HelpFormat::make_option_desc(const CLI::Option* option) const {
    // Wrapped to the same 58 columns as in beside(), but with no indent added here: placing the
    // text beside the name is left to CLI11's make_option.
    return wrapped(option->get_description(), kHelpWidth - kNameColumn);
}

std::vector<std::string> nearest(std::string_view word, const std::vector<std::string>& names) {
    // Only the typed word is put in lower case, so "SHOW" finds "show"; a name with capitals in it
    // would match badly.
    const std::string typed = lower_case(word);
    std::vector<std::string> meant;
    for (const std::string& name : names) {
        // Every name starts with the empty text, so without the first test an empty word would
        // mean all of them. A word that begins some names is settled here, and the slips below are
        // not counted: "s" gives "show", "set" and "save" alike.
        if (!typed.empty() && name.starts_with(typed)) {
            meant.push_back(name);
        }
    }
    if (meant.empty()) {
        std::size_t fewest = std::string::npos;
        for (const std::string& name : names) {
            const std::size_t edits = slips(typed, name);
            // A name may differ by at most half its length, rounded down: two edits for "show",
            // one for "set". This also drops every name for an empty word, which is as many edits
            // away as the name is long.
            if (edits > name.size() / 2 || edits > fewest) {
                continue;
            }
            // A nearer name throws out those kept before it, and equally near ones stay together
            // in the order of names. With "save" and "set", the word "sat" first keeps "save" at
            // two edits, then "set" at one replaces it.
            if (edits < fewest) {
                meant.clear();
                fewest = edits;
            }
            meant.push_back(name);
        }
    }
    return meant;
}

std::string unknown_command(std::string_view word, const std::vector<std::string>& names) {
    const std::vector<std::string> meant = nearest(word, names);
    return meant.empty() ? filled(_("unknown command %s; the commands are %s"), q7352::quoted(word),
                                  // TRANSLATORS: the last two of a list: "'probe' and 'help'".
                                  listed(names, _("%s and %s")))
                         : filled(_("unknown command %s; did you mean %s?"), q7352::quoted(word),
                                  // TRANSLATORS: the last two of a list: "'set' or 'save'".
                                  listed(meant, _("%s or %s")));
}

std::string unknown_option(std::string_view word, const CLI::App& app, const CLI::App* command) {
    // Only the name is compared, without the value in "--jsno=x"; the message still quotes the
    // word as it was typed.
    const std::string typed(word.substr(0, word.find('=')));
    std::vector<std::string> names;
    for (const CLI::App* scope : {&app, command}) {
        // There is no command when the line named none, and then the program's own options are the
        // only choice.
        if (scope == nullptr) {
            continue;
        }
        for (const CLI::Option* option : scope->get_options()) {
            // An option of no group is absent from the help, so it is not suggested here either.
            if (!option->nonpositional() || option->get_group().empty()) {
                continue;
            }
            const auto& spelt =
                typed.starts_with("--") ? option->get_lnames() : option->get_snames();
            for (const std::string& name : spelt) {
                // CLI11 keeps the names without their dashes. They are put back so that the names
                // compare with the typed word and read as the user would type them.
                names.push_back((typed.starts_with("--") ? "--" : "-") + name);
            }
        }
    }
    // A single dash and a letter is too short to guess from.
    const std::vector<std::string> meant =
        typed.starts_with("--") ? nearest(typed, names) : std::vector<std::string>{};
    return meant.empty() ? filled(_("unknown option %s"), q7352::quoted(word))
                         : filled(_("unknown option %s; did you mean %s?"), q7352::quoted(word),
                                  listed(meant, _("%s or %s")));
}

std::optional<std::string> in_order(const CLI::App& app, const std::string& program, int argc,
                                    char** argv, const std::vector<std::string>& names) {
    int first_word = 0;
    int command_at = 0;
    for (int k = 1; k < argc && command_at == 0; ++k) {
        const std::string_view word = argv[k];
        if (word.starts_with('-')) {
            const CLI::Option* option = app.get_option_no_throw(std::string(word));
            // Before the first word, the value of an option must be stepped over, or "--port X"
            // would make X the first word. "--port=X" matches no option's name as a whole, so
            // nothing is skipped after it.
            if (first_word == 0 && option != nullptr && option->get_items_expected_min() > 0) {
                ++k; // its value
            }
            continue;
        }
        if (first_word == 0) {
            // The first word is noted but not looked up in names. If it were a command itself, a
            // later command would still be moved before it, so ask this only once the first word
            // is known to be none.
            first_word = k;
        } else if (std::find(names.begin(), names.end(), word) != names.end()) {
            command_at = k;
        }
    }
    // Index 0 is the program's own name, so it can stand for "not found".
    if (command_at == 0) {
        return std::nullopt;
    }
    // The line is put together from the options before the first word, the command, and then the
    // rest in the order given. For "PORT_2=1-4 set", first_word is 1 and command_at is 2, which
    // gives "set PORT_2=1-4" after the program's name.
    std::string line = program;
    for (int k = 1; k < first_word; ++k) {
        line += std::string(" ") + argv[k];
    }
    line += std::string(" ") + argv[command_at];
    for (int k = first_word; k < argc; ++k) {
        if (k != command_at) {
            line += std::string(" ") + argv[k];
        }
    }
    return line;
}

CommandWord find_command_word(CLI::App& app, int argc, char** argv) {
    CommandWord found;
    const CLI::App* command = nullptr;
    for (int k = 1; k < argc; ++k) {
        const std::string_view word = argv[k];
        // After "--" nothing counts as an option, so the look ends there.
        if (word == "--") {
            break;
        }
        if (!word.starts_with('-')) {
            if (!found.word) {
                found.word = std::string(word);
                // The command is kept because the options after it may be its own. With an unknown
                // command it stays null, and only the program's options are known.
                const auto named = app.get_subcommands(
                    [&](const CLI::App* sub) { return sub->get_name() == word; });
                command = named.empty() ? nullptr : named.front();
            }
            continue;
        }
        const std::string_view option_name = word.substr(0, word.find('='));
        const CLI::Option* option = app.get_option_no_throw(std::string(option_name));
        if (option == nullptr && command != nullptr) {
            option = command->get_option_no_throw(std::string(option_name));
        }
        if (option == nullptr) {
            continue; // for CLI11 to refuse
        }
        const bool takes_value = option->get_items_expected_min() > 0;
        const bool given = option_name.size() < word.size();
        // A following word that begins with a dash is not taken as a value: in "--port --json" the
        // first option is left without one.
        const bool value_next =
            !given && k + 1 < argc && !std::string_view(argv[k + 1]).starts_with('-');
        std::string wrong;
        if (!takes_value && given) {
            // For "--port=" the word has 7 characters and the name 6, so the value is there but
            // empty, and that is refused like a missing one.
            wrong = filled(_("%s takes no value"), option_name);
        } else if (takes_value && (given ? word.size() == option_name.size() + 1 : !value_next)) {
            // TRANSLATORS: "--port needs SETTING": the option, then the name of its value.
            wrong = filled(_("%s needs %s"), option_name, option->get_type_name());
        }
        // The first refusal is the one kept. The loop goes on all the same, since the command word
        // may still follow.
        if (found.refusal.empty()) {
            found.refusal = wrong;
        }
        // The value is stepped over so that it is not taken for the command word: in "--port set",
        // "set" is the value of --port.
        if (takes_value && value_next) {
            ++k;
        }
    }
    return found;
}

std::string refusal(const CLI::App& app, const CLI::App* command, const CLI::ParseError& error) {
    // Words that CLI11 found no place for come first: an unknown option explains the rest.
    if (const std::vector<std::string> extra = app.remaining(true); !extra.empty()) {
        const std::string& word = extra.front();
        return word.starts_with('-') ? unknown_option(word, app, command)
                                     : filled(_("%s is one word too many"), q7352::quoted(word));
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        if (command == nullptr) {
            return _("no command given");
        }
        // Names the first required option or argument that was not given. If there is none, the
        // checks below and the general sentence at the end still answer.
        for (const CLI::Option* option : command->get_options()) {
            if (option->get_required() && option->count() == 0) {
                return filled(_("%s needs %s"), command->get_name(), option->get_name());
            }
        }
    }
    // An option of one value given twice, as -p a -p b.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        for (const CLI::App* scope : {&app, command}) {
            for (const CLI::Option* option :
                 scope == nullptr ? std::vector<const CLI::Option*>{} : scope->get_options()) {
                // The limit of one item leaves out the options that may rightly take several.
                if (option->count() > 1 && option->get_items_expected_max() == 1) {
                    return filled(_("%s is given more than once"), option->get_name());
                }
            }
        }
    }
    // Two options given that exclude each other, as --raw and --json.
    for (const CLI::App* scope : {&app, command}) {
        for (const CLI::Option* option :
             scope == nullptr ? std::vector<const CLI::Option*>{} : scope->get_options()) {
            for (const CLI::Option* other : option->get_excludes()) {
                // This rests on what was given and not on the type of the error, so it is tried
                // for every error that comes this far.
                if (option->count() > 0 && other->count() > 0) {
                    return filled(_("%s and %s do not go together"), option->get_name(),
                                  other->get_name());
                }
            }
        }
    }
    // CLI11's own words would be English whatever the reader's language.
    return _("the command line cannot be taken as it is");
}

LanguageWord language_word(int argc, char** argv) {
    constexpr std::string_view kOption = "--lang";
    LanguageWord found;
    for (int k = 1; k < argc && std::string_view(argv[k]) != "--"; ++k) {
        const std::string_view word = argv[k];
        std::optional<std::string_view> value;
        if (word == kOption && k + 1 < argc && !std::string_view(argv[k + 1]).starts_with('-')) {
            // The index moves past the value, so that it is not looked at again as a word of its
            // own.
            value = argv[++k];
        } else if (word.starts_with(kOption) && word.substr(kOption.size()).starts_with('=')) {
            // The "=" has to follow directly, so a longer option that merely begins with --lang is
            // passed over. In "--lang=de" the value starts at 6 + 1 = 7.
            value = word.substr(kOption.size() + 1);
        }
        // A missing value is find_command_word's to refuse.
        if (value && !value->empty()) {
            // Both fields are set anew for each --lang, so a good value clears the wrong one
            // before it, and a wrong value clears the good one.
            found.language = language_named(*value);
            found.wrong = found.language ? std::nullopt : std::optional<std::string>(*value);
        }
    }
    return found;
}

} // namespace q7352::cli
