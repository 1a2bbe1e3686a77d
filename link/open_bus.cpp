#include "link/eeprom_bus.h"

#include <cstdlib>

namespace q7352 {

namespace {

constexpr std::string_view kI2cPrefix = "i2c:";
constexpr std::string_view kCh341Prefix = "ch341:";

// The setting in front of the reason, as open_port words its refusals.
OpenedBus named(std::string_view setting, OpenedBus opened) {
    if (!opened.bus) {
        opened.error = "port " + std::string(setting) + ": " + opened.error;
    }
    return opened;
}

} // namespace

OpenedBus open_bus(std::string_view setting) {
    if (setting.starts_with(kI2cPrefix)) {
        return named(setting, open_i2c_bus(setting.substr(kI2cPrefix.size())));
    }
    if (setting.starts_with(kCh341Prefix)) {
        return named(setting, open_ch341_bus(setting.substr(kCh341Prefix.size())));
    }
    return bitbang_bus(open_port(setting));
}

OpenedBus open_bus_from_environment() {
    const char* setting = std::getenv("Q7352_PORT");
    return open_bus(setting ? setting : "");
}

} // namespace q7352
