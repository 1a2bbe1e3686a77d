// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/probe_command.h"

#include "cli/program_name.h"
#include "tools/probe_status.h"

#include <algorithm>
#include <cstdio>

namespace q7352::cli {

Failure unsigned_read(SwitchTools& tools, const EepromImage& image, int runs) {
    const SwitchTools::ProbeEnd asked = tools.probe(false, false);
    if (!holds_no_configuration(asked.verdict)) {
        return no_signature(runs, asked.verdict == ProbeVerdict::NoChip
                                      ? "no chip acknowledged its address, and "
                                      : "");
    }
    const bool blank =
        std::all_of(image.begin(), image.end(), [](std::uint8_t byte) { return byte == 0xFF; });
    char found[64];
    std::snprintf(found, sizeof found, "holds no configuration (it begins %02X %02X)",
                  static_cast<unsigned>(image[0]), static_cast<unsigned>(image[1]));
    const std::string load = program_name() + " load ";
    return Failure(kNoConfiguration,
                   "the switch answered, but its EEPROM " +
                       std::string(blank ? "is blank (128 x FF): no configuration" : found) +
                       "; write one from the factory image with '" + load +
                       "factory.dat' in the work folder (q7352 --workdir prints it) or '" + load +
                       kInstalledFactoryImage + "'");
}

int probe(SwitchTools& tools, bool json) {
    const SwitchTools::ProbeEnd asked = tools.probe(json, true);
    if (asked.failure) {
        throw *asked.failure;
    }
    return probe_outcome(*asked.verdict).status;
}

} // namespace q7352::cli
