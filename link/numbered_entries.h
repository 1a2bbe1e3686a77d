// SPDX-License-Identifier: GPL-2.0-or-later
// The numbered device nodes of a kind (gpiochip0, i2c-1, parport0), as the kernel names
// them in a folder: PREFIX and a whole count.
#pragma once

#include "link/setting_text.h"

#include <algorithm>
#include <dirent.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace q7352 {

// The entries of folder named prefix and a decimal count, as (count, entry name) in
// increasing order of the count; none when the folder cannot be listed.
inline std::vector<std::pair<unsigned, std::string>> numbered_entries(const char* folder,
                                                                      std::string_view prefix) {
    std::vector<std::pair<unsigned, std::string>> found;
    if (DIR* listing = ::opendir(folder)) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            unsigned number = 0;
            if (name.starts_with(prefix) && parse_count(name.substr(prefix.size()), number)) {
                found.emplace_back(number, std::string(name));
            }
        }
        ::closedir(listing);
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace q7352
