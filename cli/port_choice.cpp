#include "cli/port_choice.h"

#include "cli/outcome.h"
#include "link/gpio_chips.h"
#include "link/port.h"
#include "link/setting_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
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
    std::vector<std::pair<unsigned, std::string>> found;
    if (DIR* folder = ::opendir("/dev")) {
        while (const dirent* entry = ::readdir(folder)) {
            const std::string_view name = entry->d_name;
            unsigned number = 0;
            if (name.starts_with(kParportPrefix) &&
                parse_count(name.substr(kParportPrefix.size()), number)) {
                found.emplace_back(number, std::string(name));
            }
        }
        ::closedir(folder);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& entry : found) {
        names.push_back(std::move(entry.second));
    }
    return names;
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

std::string remember_port(const std::string& given) {
    const std::string setting = absolute_setting(given);
    if (setting.empty() || setting.find('\n') != std::string::npos) {
        throw Failure(kBadCommandLine, "port: give one setting such as sim:FILE, "
                                       "ppdev:/dev/parport0 or gpio:...; nothing remembered");
    }
    {
        const OpenedPort opened = open_port(setting);
        if (!opened.port) {
            throw Failure(kUnusable, opened.error + "; nothing remembered (vlanctl port --list "
                                                    "shows the ports of this machine)");
        }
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
    return setting;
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
    text += "the simulated switch:\n  sim:FILE\n";
    return text;
}

} // namespace q7352::cli
