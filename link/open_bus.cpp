// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/eeprom_bus.h"
#include "link/port_kinds.h"

namespace q7352 {

OpenedBus open_bus(std::string_view setting) {
    setting = effective_port_setting(setting);
    const PortKind* kind = kind_of(setting);
    // An unknown kind also goes through open_port, which words the error; a known kind without
    // open_bus is bit-banged over its port's lines.
    if (kind == nullptr || kind->open_bus == nullptr) {
        return bitbang_bus(open_port(setting));
    }
    OpenedBus opened = kind->open_bus(setting.substr(kind->prefix.size()));
    if (!opened.bus) {
        opened.error = port_error(setting, opened.error);
    }
    return opened;
}

} // namespace q7352
