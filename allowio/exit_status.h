// SPDX-License-Identifier: GPL-2.0-or-later
// allowio's own exit statuses, which end it before the tool runs; any other status is the
// tool's. The window reads them to tell the operator why a tool did not start.
#pragma once

namespace q7352::allowio {

inline constexpr int kBadUse = 125;    // bad use, a base that is no parallel port, access refused
inline constexpr int kCannotRun = 126; // TOOL is not a program that can run
inline constexpr int kNotFound = 127;  // no TOOL in the current folder

} // namespace q7352::allowio
