#include "link/io_port.h"
#include "link/port.h"
#include "link/setting_text.h"

#include <cstdlib>

namespace q7352 {

namespace {

// The port spans three addresses from its base.
constexpr unsigned kHighestBase = 0xFFFF - 2;

bool take_prefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) {
        return false;
    }
    text.remove_prefix(prefix.size());
    return true;
}

OpenedPort failed(std::string reason) {
    return {nullptr, std::move(reason)};
}

OpenedPort open_io_setting(std::string_view base_text) {
    unsigned long base = 0;
    if (!parse_hex(base_text, base) || base > kHighestBase) {
        return failed("the base address must be hexadecimal, 0x0 to 0xfffd, not \"" +
                      std::string(base_text) + "\"");
    }
    return open_io_port(static_cast<std::uint16_t>(base));
}

OpenedPort dispatch(std::string_view setting) {
    if (take_prefix(setting, "sim:")) {
        return open_sim_port(setting);
    }
    if (take_prefix(setting, "ppdev:")) {
        if (setting.empty()) {
            return failed("no device named after ppdev:");
        }
        return open_ppdev_port(setting);
    }
    if (take_prefix(setting, kDirectIoPrefix)) {
        return open_io_setting(setting);
    }
    if (take_prefix(setting, "gpio:")) {
        return open_gpio_port(setting);
    }
    return failed("unknown kind of port; use sim:FILE, ppdev:DEVICE, io:0xBASE, "
                  "gpio:CHIP,scl=LINE,sda=LINE,sdain=LINE, i2c:ADAPTER[,addr=0xNN][,force] or "
                  "ch341:[DEVICE][,addr=0xNN][,speed=20|100|400]");
}

// The setting that open_port acts on: the default when setting is empty.
std::string_view effective_port_setting(std::string_view setting) {
    return setting.empty() ? kDefaultPortSetting : setting;
}

} // namespace

OpenedPort open_port(std::string_view setting) {
    setting = effective_port_setting(setting);
    OpenedPort opened = dispatch(setting);
    if (!opened.port) {
        if (opened.error.empty()) {
            opened.error = "cannot be opened";
        }
        opened.error = "port " + std::string(setting) + ": " + opened.error;
    }
    return opened;
}

OpenedPort open_port_from_environment() {
    const char* setting = std::getenv("Q7352_PORT");
    return open_port(setting ? setting : "");
}

} // namespace q7352
