// SPDX-License-Identifier: GPL-2.0-or-later
// The one line on standard error in which a tool says why it did not do its work, its name
// first, in the language that the reader reads (the window hands its own down).
#pragma once

#include "base/message_text.h"

#include <cstdio>
#include <string_view>

namespace q7352 {

inline void tell_failure(std::string_view tool, std::string_view reason) {
    // TRANSLATORS: a program's name (romdump, romburn, allowio), then why it stopped.
    std::fputs(filled(_("%s: %s\n"), tool, reason).c_str(), stderr);
}

} // namespace q7352
