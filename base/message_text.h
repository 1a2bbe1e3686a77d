// SPDX-License-Identifier: GPL-2.0-or-later
// The pieces that the one-line messages are made of, worded alike everywhere.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace q7352 {

// What the system says of an errno value: "Permission denied".
inline std::string errno_text(int error) {
    return std::strerror(error);
}

// A name or a word of the user's, set apart in a message: 'fake header'.
inline std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

} // namespace q7352
