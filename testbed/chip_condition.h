// SPDX-License-Identifier: GPL-2.0-or-later
// The condition of the chip behind a fake, as the fake's environment variable names it:
// "absent", no chip on the wires; "stuck-sda", a chip that holds SDA low, in a read cut
// short; "shorted-sda", SDA shorted to ground, which no clock frees (the fake's own to
// apply, with sda_shorted). Unset, a chip that answers.
#pragma once

#include "sim/stored_chip.h"

#include <cstdlib>
#include <string_view>

namespace q7352::testing {

inline sim::ChipSettings with_chip_condition(const char* variable, sim::ChipSettings settings) {
    const char* value = std::getenv(variable);
    const std::string_view condition = value != nullptr ? value : "";
    settings.absent = condition == "absent";
    settings.held_in_read = condition == "stuck-sda";
    return settings;
}

inline bool sda_shorted(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && std::string_view(value) == "shorted-sda";
}

} // namespace q7352::testing
