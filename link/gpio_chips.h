// SPDX-License-Identifier: GPL-2.0-or-later
// The GPIO chips that this machine offers, as gpiodetect lists them, and the chip that a
// setting names, looked up among them.
#pragma once

#include "base/file_descriptor.h"
#include "link/port_kinds.h"

#include <linux/gpio.h>
#include <string>
#include <vector>

namespace q7352 {

struct GpioChip {
    std::string path; // /dev/gpiochipN
    std::string name; // gpiochipN, as the kernel names it
    std::string label;
    unsigned lines = 0;
    std::string error; // why the chip could not be opened or asked; the rest is then empty
};

// Every /dev/gpiochipN, by number.
std::vector<GpioChip> gpio_chips();

// One chip as gpiodetect shows it, opened.
struct GpioChipEntry {
    std::string path;
    FileDescriptor fd{};
    gpiochip_info info{};
    int error = 0;            // why it could not be opened or asked, or 0
    std::string wrong_kind{}; // what the path names instead of a chip, which is not opened
};

// The chip that a setting names, opened, or the reason it is not (fd invalid, failure set). A
// path, or a name gpiochipN, is that one chip, told for itself when it cannot be opened;
// anything else is a label, looked for on every chip, which must carry it alone.
GpioChipEntry find_gpio_chip(const std::string& wanted, std::string& failure);

// The section of `port --list`: every chip as a setting whose three lines are still to
// fill in, or why it could not be asked.
OfferedPorts offered_gpio_chips();

} // namespace q7352
