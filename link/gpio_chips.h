// The GPIO chips that this machine offers, as gpiodetect lists them.
#pragma once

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

} // namespace q7352
