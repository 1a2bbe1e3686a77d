// SPDX-License-Identifier: GPL-2.0-or-later
// The I²C adapters that this machine offers, as i2cdetect -l lists them, each with what names
// it in a setting and whether the tools keep off it as one of the PC's own buses; and the
// adapter that a setting names, looked up in one place.
#pragma once

#include "link/port_kinds.h"

#include <optional>
#include <string>
#include <vector>

namespace q7352 {

struct I2cAdapter {
    unsigned number = 0; // i2c-N, reached through /dev/i2c-N
    std::string name;
    // What follows "i2c:" in a setting for it: its name, or its number where the name also
    // names another adapter or would be taken for a path, a number or the setting's options.
    std::string setting;
    // Why the tools refuse it without force, as they say it; empty unless it is one of the
    // PC's own buses.
    std::string refusal;
};

// Every adapter with a /dev/i2c-N, by number.
std::vector<I2cAdapter> i2c_adapters();

// The adapters there are, in words, for a message about one that is not there: what
// i2cdetect -l lists, else that the adapters lack their nodes, else that there is none.
std::string detected_i2c_adapters();

// The device node that ADAPTER names: a path is itself, digits are /dev/i2c-N, anything else
// is an adapter's name, which must name one adapter alone. None, with failure saying why,
// when no adapter or more than one carries the name.
std::optional<std::string> i2c_adapter_node(const std::string& adapter, std::string& failure);

// An adapter as the messages name it: "i2c-N 'name'".
std::string described_i2c_adapter(unsigned number);

// Why the tools keep off adapter number unless forced: it is one of the PC's own buses, or
// sysfs does not say where it hangs and so it may be; none when it is not one of them.
std::optional<std::string> pc_bus_refusal(unsigned number);

// Who holds an address on adapter number that I2C_SLAVE calls busy: the driver bound to the
// kernel's device there, or that device's name while no driver is bound.
std::string i2c_address_holder(unsigned number, unsigned address);

// The section of `port --list`: every adapter as a setting ready to paste into a shell, one
// of the PC's own buses marked refused, with the reason.
OfferedPorts offered_i2c_adapters();

} // namespace q7352
