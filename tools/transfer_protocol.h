// SPDX-License-Identifier: GPL-2.0-or-later
// How a program reads and writes the switch through the tools: the files they meet in,
// what a tool's end means, and the order of a read's runs and of a set's steps. Nothing
// here does any I/O or knows any words: the window walks the steps from its event loop,
// vlanctl from its blocking calls, and each tells what came of them in its own language.
#pragma once

#include "tools/transfer.h"

#include <optional>

namespace q7352 {

enum class Tool { Reader, Writer }; // romdump, romburn

constexpr const char* tool_name(Tool tool) {
    return tool == Tool::Reader ? "romdump" : "romburn";
}

// The launcher that starts a tool with access to a direct-I/O port.
inline constexpr char kAllowioName[] = "allowio";

// The tools' files, in the folder they run in: the image the writer writes into the
// switch, and the one the reader leaves of it.
inline constexpr char kWriterImageFile[] = "97.dat";
inline constexpr char kReaderImageFile[] = "temp.dat";

// What came of a tool's run.
enum class ToolOutcome {
    Done,            // the reader read the switch, or the writer wrote every cell
    NoImageFile,     // the writer found no 97.dat it could read: nothing written
    NoAcknowledge,   // the writer's chip stopped acknowledging: the cells from there on not written
    ReadBrokenOff,   // the reader could not read every cell: temp.dat holds no image
    PortUnavailable, // the tool could not open the bus; nothing touched
    PortInUse,       // another run or a driver holds the port; nothing touched
    AllowioDenied,   // allowio refused: bad use, a base that is no parallel port, access refused
    AllowioCannotRun, // allowio found the tool, but it is no program that can run
    AllowioNoTool,    // allowio found no tool in the current folder
    EndedOtherwise,   // any other exit status, a signal, or an end that could not be told
};

// exit_status is empty when a signal ended the tool or its end could not be told. A tool
// started through allowio may end with allowio's own statuses, which then come first; a
// tool started directly has no such statuses.
ToolOutcome tool_outcome(Tool tool, std::optional<int> exit_status, bool through_allowio);
// The refusal that one of allowio's own statuses tells; empty for any other status.
std::optional<ToolOutcome> allowio_refusal_outcome(int exit_status);
bool refused_by_allowio(ToolOutcome outcome);

// How a read goes on after a run of the reader. temp.dat is filled with zeros first, which
// fail the signature test, so a run that stores nothing is no good read.
enum class ReadOrder {
    // The window's: a pause after every run but the last, then the signature test of that
    // run's file. The last run's file is not looked at.
    PauseThenTest,
    // vlanctl's: the signature test at once, and a pause only when another run follows.
    TestThenPause,
};

enum class ReadStep { Running, Pausing, Testing, Accepted, GaveUp };

// One read: the reader runs until its image passes the signature test, runs times at most
// (one at least). Each call ends the step that its name gives; at any other step it
// changes nothing.
class ReadSequence {
public:
    explicit ReadSequence(ReadOrder order, int runs = kRunsPerRead);

    ReadStep step() const { return step_; }
    int run() const { return run_; } // the run under way or made last, from 1
    int runs() const { return runs_; }
    bool over() const { return step_ == ReadStep::Accepted || step_ == ReadStep::GaveUp; }

    void ran();
    void paused();
    void tested(bool good);

private:
    ReadOrder order_;
    int runs_;
    int run_ = 1;
    ReadStep step_ = ReadStep::Running;
};

// Where a set stands. It stages the image as 97.dat, runs the writer, gives the chip
// kWriteSettle to finish its last write cycle, runs the reader once on a temp.dat of zeros
// and compares what it read with the image staged. Idle before the first set and once the
// last one is over, whether it went through or a step failed.
enum class SetStep { Idle, Staging, Writing, Settling, Checking, Comparing };

// One set, step by step. begin, advance and tool_ended each act at their own steps only and
// change nothing at any other.
class SetSequence {
public:
    SetStep step() const { return step_; }
    bool running() const { return step_ != SetStep::Idle; }
    // The tool that the step runs: the writer while Writing, the reader while Checking.
    std::optional<Tool> tool() const;

    // From Idle to Staging.
    void begin();
    // Staging, Settling or Comparing went well: on to the next step, Idle after Comparing.
    void advance();
    // The tool of Writing or Checking has ended with outcome, as tool_outcome tells it for
    // tool(). Done goes on to the next step and returns true; any other outcome ends the
    // set.
    bool tool_ended(ToolOutcome outcome);
    // The set is over where it stands: a step failed, or the set is dropped.
    void end() { step_ = SetStep::Idle; }

private:
    SetStep step_ = SetStep::Idle;
};

} // namespace q7352
