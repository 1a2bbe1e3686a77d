// SPDX-License-Identifier: GPL-2.0-or-later
// The console table both tools print: ten column titles of 8 characters, then one
// 8-character entry a cell with no newline, so the console's wrap makes the rows.
#pragma once

namespace q7352 {

inline constexpr char kTableHeader[] =
    " #  data #  data #  data #  data #  data #  data #  data #  data #  data #  data\n";

} // namespace q7352
