// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/user_folders.h"

#include <cstdlib>

namespace q7352 {

namespace {

// An empty variable counts as unset, so callers need only test for nullptr.
const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

} // namespace

std::filesystem::path xdg_folder(const char* variable, const std::filesystem::path& below_home) {
    if (const char* value = environment(variable);
        value != nullptr && std::filesystem::path(value).is_absolute()) {
        return value;
    }
    const char* home = environment("HOME");
    // HOME=/home/a and .config give /home/a/.config. An absolute below_home would replace the home
    // part, so it has to be relative.
    return std::filesystem::path(home != nullptr ? home : "/") / below_home;
}

} // namespace q7352
