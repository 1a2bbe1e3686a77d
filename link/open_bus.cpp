#include "link/eeprom_bus.h"

#include <cstdlib>

namespace q7352 {

namespace {
constexpr std::string_view kI2cPrefix = "i2c:";
} // namespace

OpenedBus open_bus(std::string_view setting) {
    if (!setting.starts_with(kI2cPrefix)) {
        return bitbang_bus(open_port(setting));
    }
    OpenedBus opened = open_i2c_bus(setting.substr(kI2cPrefix.size()));
    if (!opened.bus) {
        opened.error = "port " + std::string(setting) + ": " + opened.error;
    }
    return opened;
}

OpenedBus open_bus_from_environment() {
    const char* setting = std::getenv("Q7352_PORT");
    return open_bus(setting ? setting : "");
}

} // namespace q7352
