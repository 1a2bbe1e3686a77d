// SPDX-License-Identifier: GPL-2.0-or-later
// The pause between reader runs.
#pragma once

#include <cstdint>

namespace q7352 {

// Returns once PauseTime milliseconds have passed, processing window events meanwhile.
// It sleeps in the event loop rather than polling the clock, so a pause costs next to no
// processor time. A pause of 0 or less returns at once. When the application is told to
// end during the pause, it returns early with false; otherwise it returns true, at or
// after the deadline.
bool Waiting(std::int32_t PauseTime);

} // namespace q7352
