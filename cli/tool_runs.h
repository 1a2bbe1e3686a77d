// SPDX-License-Identifier: GPL-2.0-or-later
// One run of a tool, as vlanctl starts it: in a folder of its own, in a process group of its
// own, with the port's setting and the port's held lock in its environment, its output
// thrown away and its stderr kept; and the signals that end a command once the tool running
// has ended.
#pragma once

#include "base/message_text.h"
#include "cli/outcome.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace q7352::cli {

// What a command had done when a signal ended it, told when nothing more was done.
inline constexpr const char* kNothingMoreDone =
    N_("interrupted; nothing more was done (a tool already started ended its work first)");

// Makes every signal whose default is to end the program, but for its own faults, end the
// command instead, once the tool running has ended, with kInterrupted, so that the private folder
// goes and no tool is left half-way; SIGPIPE is ignored, so a reader gone is an output error.
void end_on_signals();

// Throws the Failure of an interrupted command, told as told, once such a signal has come.
void end_if_interrupted(const std::string& told = _(kNothingMoreDone));

// Sleeps for the whole pause unless a signal asks the command to end.
void pause_for(std::chrono::milliseconds pause);

// The folder of this program, where the tools are installed beside it.
std::filesystem::path program_folder();

// Where a tool's stdout goes: nowhere, as it goes, or kept until its end, for this program
// to pass on only when the run's end is one that it prints.
enum class ToolOutput { Discarded, Shown, Kept };

struct ToolRun {
    std::optional<int> status; // the exit status, when it exited
    std::optional<int> signal; // the signal that ended it, when one did
    std::string said;          // the first line it wrote on stderr
    std::string printed;       // all it wrote on stdout, when kept
};

// Starts words[0] with the arguments that follow in folder, with Q7352_PORT=setting and,
// when held_lock is a descriptor, that descriptor inherited and named by Q7352_HELD_LOCK,
// and waits for its end. Its stderr goes to a file in folder, its stdout as output says.
// Throws a Failure when it cannot start or be waited for.
ToolRun run_tool(const std::filesystem::path& folder, std::vector<std::string> words,
                 const std::string& setting, int held_lock,
                 ToolOutput output = ToolOutput::Discarded);

} // namespace q7352::cli
