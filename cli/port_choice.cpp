#include "cli/port_choice.h"

#include "allowio/parallel_ports.h"
#include "cli/outcome.h"
#include "link/ch341_devices.h"
#include "link/eeprom_bus.h"
#include "link/gpio_chips.h"
#include "link/i2c_adapters.h"
#include "link/io_port.h"
#include "link/numbered_entries.h"
#include "link/port.h"
#include "link/setting_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace q7352::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSimPrefix = "sim:";
constexpr std::string_view kTraceKey = "trace=";
constexpr std::string_view kParportPrefix = "parport";

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

std::string absolute(std::string_view path) {
    return path.empty() ? std::string() : fs::absolute(fs::path(path)).lexically_normal().string();
}

// The first line of the remembered file; none when there is no such file or it is empty.
std::optional<std::string> remembered() {
    const fs::path file = remembered_port_file();
    std::error_code error;
    if (!fs::exists(file, error)) {
        return std::nullopt;
    }
    std::ifstream in(file);
    std::string line;
    if (!in || (!std::getline(in, line) && !in.eof())) {
        throw Failure(kBadFile, "cannot read the remembered port in " + file.string() + ": " +
                                    std::strerror(errno) +
                                    "; remember one with vlanctl port SETTING");
    }
    if (line.empty()) {
        return std::nullopt;
    }
    return line;
}

// Who holds parallel port number: the kernel's name of the driver or program using it.
std::string parport_holder(const std::string& name) {
    std::ifstream in("/proc/sys/dev/parport/" + name + "/devices/active");
    std::string holder;
    if (!std::getline(in, holder)) {
        return {};
    }
    return holder == "none" ? "free" : "held by " + holder;
}

std::vector<std::string> parport_names() {
    std::vector<std::string> names;
    for (auto& [number, name] : numbered_entries("/dev", kParportPrefix)) {
        names.push_back(std::move(name));
    }
    return names;
}

// The setting as a shell takes it: quoted when it holds anything but the characters of a
// plain word, as an adapter's name with blanks or parentheses does.
std::string pasteable(const std::string& setting) {
    const bool plain = std::all_of(setting.begin(), setting.end(), [](unsigned char c) {
        return std::isalnum(c) ||
               std::string_view("_-.,:=/@%+").find(static_cast<char>(c)) != std::string_view::npos;
    });
    if (plain) {
        return setting;
    }
    std::string quoted = "'";
    for (const char c : setting) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The commands start the tools of a direct-I/O setting through allowio, which grants the
// port: the setting is checked by allowio's rule, the ports of a parallel port, on a
// machine that has direct port I/O at all. Nothing is granted here.
void check_direct_io(const std::string& setting) {
    if (const std::string missing = direct_io_missing(); !missing.empty()) {
        throw Failure(kUnusable, "port " + setting + ": " + missing + "; nothing remembered");
    }
    unsigned long base = 0;
    if (!parse_hex(std::string_view(setting).substr(kDirectIoPrefix.size()), base)) {
        throw Failure(kUnusable, "port " + setting +
                                     ": the base address must be hexadecimal, "
                                     "such as io:0x378; nothing remembered");
    }
    std::ifstream in("/proc/ioports");
    const std::string listing{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<unsigned long> bases =
        allowio::grantable_bases(allowio::parallel_port_ranges(listing));
    if (std::find(bases.begin(), bases.end(), base) == bases.end()) {
        std::string named;
        for (const unsigned long grantable : bases) {
            char text[32];
            std::snprintf(text, sizeof text, "%sio:0x%lx", named.empty() ? "" : ", ", grantable);
            named += text;
        }
        throw Failure(kUnusable, "port " + setting +
                                     ": allowio grants only a parallel port's "
                                     "ports, here " +
                                     named + "; nothing remembered");
    }
}

} // namespace

std::string absolute_setting(const std::string& setting) {
    if (!std::string_view(setting).starts_with(kSimPrefix)) {
        return setting;
    }
    std::string result(kSimPrefix);
    const auto fields = split(std::string_view(setting).substr(kSimPrefix.size()), ',');
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string_view field = fields[i];
        if (i == 0) {
            result += absolute(field);
        } else if (field.starts_with(kTraceKey)) {
            result += "," + std::string(kTraceKey) + absolute(field.substr(kTraceKey.size()));
        } else {
            result += "," + std::string(field);
        }
    }
    return result;
}

fs::path remembered_port_file() {
    const char* config = environment("XDG_CONFIG_HOME");
    fs::path home;
    if (config != nullptr && fs::path(config).is_absolute()) {
        home = config;
    } else {
        const char* user_home = environment("HOME");
        home = fs::path(user_home != nullptr ? user_home : "/") / ".config";
    }
    return home / "q7352" / "port";
}

PortChoice choose_port(const std::optional<std::string>& option) {
    if (option) {
        return {absolute_setting(*option), "--port"};
    }
    if (const char* setting = environment("Q7352_PORT")) {
        return {absolute_setting(setting), "Q7352_PORT"};
    }
    if (const auto setting = remembered()) {
        return {*setting, "remembered in " + remembered_port_file().string()};
    }
    return {std::string(kDefaultPortSetting), "the default"};
}

KeptPort remember_port(const std::string& given) {
    KeptPort kept{absolute_setting(given), "opens"};
    const std::string& setting = kept.setting;
    if (setting.empty() || setting.find('\n') != std::string::npos) {
        throw Failure(kBadCommandLine,
                      "port: give one setting such as sim:FILE, "
                      "ppdev:/dev/parport0, io:0x378, gpio:..., i2c:... or ch341:...; "
                      "nothing remembered");
    }
    if (std::string_view(setting).starts_with(kDirectIoPrefix)) {
        check_direct_io(setting);
        kept.how = "is a parallel port that allowio grants (the tools are started through it)";
    } else if (const OpenedBus opened = open_bus(setting); !opened.bus) {
        throw Failure(kUnusable, opened.error + "; nothing remembered (vlanctl port --list "
                                                "shows the ports of this machine)");
    } // let go at once
    const fs::path file = remembered_port_file();
    const fs::path fresh = file.string() + ".new";
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    {
        std::ofstream out(fresh, std::ios::trunc);
        out << setting << '\n';
        out.close();
        if (!out) {
            error = {errno != 0 ? errno : EIO, std::generic_category()};
        }
    }
    if (!error) {
        fs::rename(fresh, file, error);
    }
    if (error) {
        fs::remove(fresh);
        throw Failure(kBadFile, "cannot keep the port in " + file.string() + ": " +
                                    error.message() + "; nothing remembered");
    }
    return kept;
}

std::string offered_ports() {
    std::string text = "parallel ports:\n";
    const std::vector<std::string> parports = parport_names();
    for (const std::string& name : parports) {
        const std::string holder = parport_holder(name);
        text += "  ppdev:/dev/" + name + (holder.empty() ? "" : "  (" + holder + ")") + "\n";
    }
    if (parports.empty()) {
        text += "  none (load the parport_pc and ppdev modules)\n";
    }
    text += "GPIO chips (give the three lines):\n";
    const std::vector<GpioChip> chips = gpio_chips();
    for (const GpioChip& chip : chips) {
        if (!chip.error.empty()) {
            text += "  " + chip.path + "  (" + chip.error + ")\n";
        } else {
            text += "  gpio:" + chip.name + ",scl=LINE,sda=LINE,sdain=LINE  (" + chip.label + ", " +
                    std::to_string(chip.lines) + " lines)\n";
        }
    }
    if (chips.empty()) {
        text += "  none\n";
    }
    text += "I²C adapters:\n";
    const std::vector<I2cAdapter> adapters = i2c_adapters();
    for (const I2cAdapter& adapter : adapters) {
        text += "  " + pasteable("i2c:" + adapter.setting) + "  (" +
                (adapter.refusal.empty()
                     ? "i2c-" + std::to_string(adapter.number) + " '" + adapter.name + "'"
                     : "refused: " + adapter.refusal) +
                ")\n";
    }
    if (adapters.empty()) {
        text += "  none (" + detected_i2c_adapters() + ")\n";
    }
    text += "CH341A bridges (USB 1a86:5512):\n";
    const Ch341Survey ch341s = ch341_devices();
    for (const Ch341Device& device : ch341s.devices) {
        char numbers[40];
        std::snprintf(numbers, sizeof numbers, "bus %03u device %03u", device.bus, device.address);
        text += "  ch341:" + device.place + "  (" + numbers + ")\n";
    }
    if (ch341s.devices.empty()) {
        text += ch341s.error.empty() ? "  none\n" : "  none (" + ch341s.error + ")\n";
    }
    text += "the simulated switch:\n  sim:FILE\n";
    return text;
}

} // namespace q7352::cli
