// SPDX-License-Identifier: GPL-2.0-or-later
// q7352 load FILE --each: switch after switch, until interrupted. It waits for a switch to
// answer (romdump's probe, link/probe.h), writes the file into it and checks it, prints one
// line with the time and the result, waits until that switch is gone (no chip
// acknowledges), and goes on with the next. A switch that fails is told loudly, with the
// terminal's bell, and does not stop the run; the end prints a summary.
#pragma once

#include "cli/history_commands.h"
#include "cli/switch_tools.h"

#include <cstdint>
#include <string>
#include <vector>

namespace q7352::cli {

// bytes: the file's, up to 128; a shorter file takes the rest from each switch, read with
// runs runs. Every switch's image goes to the history on port first, as use says. 0 when
// every switch was written and checked, else the status of the first that failed; a port
// that can't be used, or a history that can't be written, ends the run there.
int load_each(SwitchTools& tools, const std::vector<std::uint8_t>& bytes, const std::string& file,
              int runs, const HistoryUse& use);

} // namespace q7352::cli
