// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/probe_command.h"

#include "base/message_text.h"
#include "cli/program_name.h"
#include "tools/probe_status.h"

#include <algorithm>
#include <cstdio>

namespace q7352::cli {

// Probes once more after the failed read, because the image alone can't tell a silent switch from
// one that answers with other bytes. The Failure is returned, not thrown; throwing it is up to the
// caller.
Failure unsigned_read(SwitchTools& tools, const EepromImage& image, int runs) {
    const SwitchTools::ProbeEnd asked = tools.probe(false, false);
    if (!holds_no_configuration(asked.verdict)) {
        return no_signature(runs, asked.verdict == ProbeVerdict::NoChip);
    }
    // One byte other than FF is enough for the second message, which shows the first two bytes
    // instead.
    const bool blank =
        std::all_of(image.begin(), image.end(), [](std::uint8_t byte) { return byte == 0xFF; });
    char begins[8];
    std::snprintf(begins, sizeof begins, "%02X %02X", static_cast<unsigned>(image[0]),
                  static_cast<unsigned>(image[1]));
    const std::string load = program_name() + " load ";
    const std::string remedy =
        filled(_("write one from the factory image with %s in the work folder (q7352 --workdir "
                 "prints it) or %s"),
               q7352::quoted(load + "factory.dat"), q7352::quoted(load + kInstalledFactoryImage));
    // Both messages carry the same status, so a script sees one case: the switch answered without
    // a configuration.
    return Failure(kNoConfiguration,
                   blank ? filled(_("the switch answered, but its EEPROM is blank (128 x FF): no "
                                    "configuration; %s"),
                                  remedy)
                         : filled(_("the switch answered, but its EEPROM holds no configuration "
                                    "(it begins %s); %s"),
                                  begins, remedy));
}

int probe(SwitchTools& tools, bool json) {
    const SwitchTools::ProbeEnd asked = tools.probe(json, true);
    // The failure has to be looked at first, as the verdict is dereferenced below and an empty one
    // must not be.
    if (asked.failure) {
        throw *asked.failure;
    }
    // A verdict other than success is returned as a status and not thrown, which would add a
    // message to the lines already printed.
    return probe_outcome(*asked.verdict).status;
}

} // namespace q7352::cli
