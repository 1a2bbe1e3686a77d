// SPDX-License-Identifier: GPL-2.0-or-later
// The switch's presence, as romdump's probe tells it (link/probe.h): the probe command, and
// what a read that never showed the signature tells once the probe has said whether a chip
// answers.
#pragma once

#include "cli/outcome.h"
#include "cli/switch_tools.h"
#include "image/eeprom_image.h"

namespace q7352::cli {

// The factory image, as the package installs it; the launcher links it into the work folder.
inline constexpr const char* kInstalledFactoryImage = "/usr/share/q7352/factory.dat";

// A read of runs runs whose last image was image: a switch whose EEPROM answers and holds
// no configuration (blank, or other bytes) is told so, with the way to write one; any
// other is the switch that did not answer, no_signature's failure.
Failure unsigned_read(SwitchTools& tools, const EepromImage& image, int runs);

// q7352 probe: romdump's lines (or its JSON) on stdout, and the verdict's exit status.
int probe(SwitchTools& tools, bool json);

} // namespace q7352::cli
