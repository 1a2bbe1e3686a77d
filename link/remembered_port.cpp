#include "link/remembered_port.h"

#include "link/port.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace q7352 {

namespace fs = std::filesystem;

namespace {

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

} // namespace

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

RememberedPort remembered_port() {
    const fs::path file = remembered_port_file();
    std::error_code error;
    if (!fs::exists(file, error)) {
        return {};
    }
    std::ifstream in(file);
    std::string line;
    if (!in || (!std::getline(in, line) && !in.eof())) {
        return {std::nullopt, "cannot read the remembered port in " + file.string() + ": " +
                                  std::strerror(errno)};
    }
    if (line.empty()) {
        return {};
    }
    return {line, {}};
}

ChosenPort chosen_port() {
    if (const char* setting = environment("Q7352_PORT")) {
        return {setting, "Q7352_PORT", {}};
    }
    RememberedPort remembered = remembered_port();
    if (!remembered.error.empty()) {
        return {{}, {}, std::move(remembered.error)};
    }
    if (remembered.setting) {
        return {
            std::move(*remembered.setting), "remembered in " + remembered_port_file().string(), {}};
    }
    return {std::string(kDefaultPortSetting), "the default", {}};
}

} // namespace q7352
