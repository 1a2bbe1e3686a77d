// SPDX-License-Identifier: GPL-2.0-or-later
// The EEPROM's address on an I²C bus, as the settings of the adapters that clock the bus
// themselves take it (i2c:, ch341:): the option addr=0xNN.
#pragma once

#include "base/message_text.h"
#include "link/setting_text.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace q7352 {

// The EEPROM's address on the wire, 0xA0 with its read/write bit, is 0x50 as seven bits;
// its three chip-select pins give it one of 0x50 to 0x57.
inline constexpr unsigned kDefaultChipAddress = 0x50;
inline constexpr unsigned kLowestChipAddress = 0x50;
inline constexpr unsigned kHighestChipAddress = 0x57;
inline constexpr std::string_view kAddressOption = "addr";

// The value of addr= into address; the reason when it is no chip's address.
inline std::optional<std::string> parse_chip_address(std::string_view text, unsigned& address) {
    unsigned long value = 0;
    if (!parse_hex(text, value) || value < kLowestChipAddress || value > kHighestChipAddress) {
        return filled(_("addr= takes the chip's 7-bit address in hex, 0x50 to 0x57, not %s"),
                      quoted(text));
    }
    address = static_cast<unsigned>(value);
    return std::nullopt;
}

// "0x50"
inline std::string hex_address(unsigned address) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", address);
    return text;
}

} // namespace q7352
