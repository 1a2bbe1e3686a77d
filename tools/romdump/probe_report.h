// SPDX-License-Identifier: GPL-2.0-or-later
// romdump --probe [--json]: the checks of link/probe.h on the port of this run, one line
// each on stdout (or one JSON object), and the verdict's exit status of tools/probe_status.h.
// Nothing is written to the chip, and no file is touched.
#pragma once

#include "link/probe.h"

#include <string>

namespace q7352 {

std::string probe_text(const ProbeReport& report);
std::string probe_json(const ProbeReport& report);

// argv[1] is --probe.
int run_probe(int argc, char** argv);

} // namespace q7352
