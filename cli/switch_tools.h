// SPDX-License-Identifier: GPL-2.0-or-later
// The switch, read and written through the tools: romdump and romburn, found beside this
// program, started in a private folder of links to them that holds its own 97.dat and
// temp.dat and goes away at the end, so that no window's files are ever touched. A
// direct-I/O setting starts them through allowio, which grants the port. Where the port's
// runs take a lock (link/port_kinds.h), it is held from start to end and handed down to
// the tools, so that no other run comes between a command's reads, its write and its check.
#pragma once

#include "base/file_descriptor.h"
#include "cli/outcome.h"
#include "cli/tool_runs.h"
#include "image/eeprom_image.h"
#include "link/probe.h"
#include "tools/transfer_protocol.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace q7352::cli {

// Progress, on stderr and only when that is a terminal.
void progress(const std::string& text);

struct ReadOutcome {
    EepromImage image;
    bool good = false; // it passed the good-read test; else it is the last run's image
};

class SwitchTools {
public:
    // programs: the folder that holds romdump, romburn and allowio. Throws a Failure when
    // one of the tools is missing or the private folder can't be made.
    SwitchTools(const std::filesystem::path& programs, std::string setting);
    ~SwitchTools();
    SwitchTools(const SwitchTools&) = delete;
    SwitchTools& operator=(const SwitchTools&) = delete;

    // The port's setting that the tools are given, paths absolute.
    const std::string& setting() const { return setting_; }

    // Runs the reader until its image begins with the signature, runs times at most,
    // pausing between runs.
    ReadOutcome read(int runs);
    // read, refusing a switch whose image never showed the signature, as unsigned_read
    // (cli/probe_command.h) tells it.
    EepromImage read_signed(int runs);

    // Writes the cells of image named in cells (rising) with romburn, waits for the last
    // write cycle, reads the switch back once and compares all 128 bytes. Naming all 128
    // writes every cell as the window's writer does, with no arguments. Returns how many
    // cells were written. A check
    // that cannot be made once every cell is written, or a signal, tells what the write had
    // done.
    std::size_t write_and_check(const EepromImage& image, std::span<const std::size_t> cells);

    // romdump --probe, with --json when asked (link/probe.h), under the held port lock;
    // what it prints reaches this program's stdout when shown, its JSON only with a
    // verdict. Its verdict, or the failure that tells why it gave none (the port, allowio,
    // an end of another kind).
    struct ProbeEnd {
        std::optional<ProbeVerdict> verdict;
        std::optional<Failure> failure;
    };
    ProbeEnd probe(bool json, bool shown);

private:
    void hold_port();
    bool through_allowio() const;
    ToolRun run(Tool tool, const std::vector<std::string>& arguments = {},
                ToolOutput output = ToolOutput::Discarded) const;
    ToolOutcome outcome_of(Tool tool, const ToolRun& ended) const;
    // What this program tells of a tool that did not do its work.
    Failure failure(Tool tool, const ToolRun& ended, ToolOutcome outcome) const;
    void clear_temp() const;
    EepromImage read_temp() const;
    EepromImage read_once();

    std::string setting_;
    FileDescriptor held_lock_; // the port's lock, held from the start to the end
    std::filesystem::path folder_;
};

// What a read that never showed the signature tells of a switch that did not answer;
// no_chip when the probe found no chip acknowledging its address.
Failure no_signature(int runs, bool no_chip = false);

} // namespace q7352::cli
