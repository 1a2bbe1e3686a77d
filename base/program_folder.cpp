// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/program_folder.h"

namespace q7352 {

// A failed read returns an empty path, whose parent_path is empty too.
std::filesystem::path program_folder(std::error_code& error) {
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
}

} // namespace q7352
