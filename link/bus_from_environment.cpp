// SPDX-License-Identifier: GPL-2.0-or-later
// Apart from open_bus: a program may put an opener of its own in this one's place (the
// tests' recording tools do) and still link the probe, which opens buses by setting.
#include "link/eeprom_bus.h"
#include "link/remembered_port.h"

namespace q7352 {

OpenedBus open_bus_from_environment() {
    const ChosenPort chosen = chosen_port();
    if (!chosen.error.empty()) {
        return {nullptr, chosen.error};
    }
    return open_bus(chosen.setting);
}

} // namespace q7352
