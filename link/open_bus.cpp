#include "link/eeprom_bus.h"

#include <cstdlib>

namespace q7352 {

namespace {

constexpr std::string_view kI2cPrefix = "i2c:";

// The setting in front of the reason, as open_port words its refusals.
OpenedBus named(std::string_view setting, OpenedBus opened) {
    if (!opened.bus) {
        opened.error = "port " + std::string(setting) + ": " + opened.error;
    }
    return opened;
}

} // namespace

OpenedBus open_bus(std::string_view setting) {
    if (!setting.starts_with(kI2cPrefix)) {
        return bitbang_bus(open_port(setting));
    }
    // The i2c-dev adapter, open_i2c_bus on the setting after the prefix, is not built yet.
    return named(setting, {nullptr, "i2c: adapters are not built yet"});
}

OpenedBus open_bus_from_environment() {
    const char* setting = std::getenv("Q7352_PORT");
    return open_bus(setting ? setting : "");
}

} // namespace q7352
