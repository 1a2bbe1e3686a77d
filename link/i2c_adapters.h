// The I²C adapters that this machine offers, as i2cdetect -l lists them, each with what names
// it in a setting and whether the tools keep off it as one of the PC's own buses.
#pragma once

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

} // namespace q7352
