// SPDX-License-Identifier: GPL-2.0-or-later
// What the CH341A's backend refuses before it reaches a device: a setting it cannot read,
// and a device that no machine has. The device itself is reached in the guest machine
// (tests/guest/real_ch341_test.cpp).
#include "link/eeprom_bus.h"

#include <gtest/gtest.h>
#include <string>

namespace q7352 {
namespace {

TEST(Ch341Setting, RefusalsNameTheSettingAndTheReasonInOneLine) {
    const std::string usage = "; use ch341:[DEVICE][,addr=0xNN][,speed=20|100|400]";
    const struct {
        std::string setting;
        std::string says; // the start of the reason
    } cases[] = {
        {"ch341:,addr=0x58",
         "malformed setting: addr= takes the chip's 7-bit address in hex, 0x50 to 0x57, not "
         "'0x58'" +
             usage},
        {"ch341:,addr=0x51,addr=0x52", "malformed setting: addr= given twice" + usage},
        {"ch341:,speed=750",
         "malformed setting: speed= takes the bus clock in kHz, 20, 100 or 400, not '750'" + usage},
        {"ch341:,speed=100k",
         "malformed setting: speed= takes the bus clock in kHz, 20, 100 or 400, not '100k'" +
             usage},
        {"ch341:,speed=400,speed=20", "malformed setting: speed= given twice" + usage},
        {"ch341:3-1,force", "malformed setting: unknown option 'force'" + usage},
        {"ch341:3-1,", "malformed setting: unknown option ''" + usage},
        {"ch341:addr=0x51",
         "malformed setting: the device comes before the options: ch341:,addr=0x51 for the "
         "only CH341A" +
             usage},
        {"ch341:usb1", "malformed setting: 'usb1' is no USB place (BUS-PORT[.PORT...], as "
                       "3-1.2) nor BUS:DEVICE (as 3:7)" +
                           usage},
        {"ch341:3-1.x", "malformed setting: '3-1.x' is no USB place"},
        {"ch341:3:", "malformed setting: '3:' is no USB place"},
        // No machine has a bus 999: the line goes on with what is plugged in.
        {"ch341:999-9", "no CH341A (USB 1a86:5512, its I²C/SPI mode) at USB place 999-9; "},
        {"ch341:999:1,speed=400",
         "no CH341A (USB 1a86:5512, its I²C/SPI mode) at bus 999 device 001; "},
    };
    for (const auto& c : cases) {
        const OpenedBus opened = open_bus(c.setting);
        EXPECT_EQ(opened.bus, nullptr) << c.setting;
        EXPECT_FALSE(opened.busy) << c.setting;
        EXPECT_TRUE(opened.error.starts_with("port " + c.setting + ": " + c.says)) << opened.error;
        EXPECT_EQ(opened.error.find('\n'), std::string::npos) << opened.error;
    }
}

} // namespace
} // namespace q7352
