// SPDX-License-Identifier: GPL-2.0-or-later
// How the SCL phases of a recorded run measure up to the EEPROM's minimum: the chip needs
// SCL low for 4.7 us and high for 4.0 us, and the tools hold both to 4.7 us.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace q7352::testing {

inline constexpr std::chrono::nanoseconds kShortestClockPhase{4700};

struct PhaseCheck {
    std::size_t too_short = 0;
    std::chrono::nanoseconds shortest{0};
};

// Phase is any record of one phase with its length; phases must not be empty.
template <typename Phase> PhaseCheck check_phases(const std::vector<Phase>& phases) {
    PhaseCheck check{0, phases.front().length};
    for (const Phase& phase : phases) {
        check.shortest = std::min(check.shortest, phase.length);
        check.too_short += phase.length < kShortestClockPhase ? 1 : 0;
    }
    return check;
}

} // namespace q7352::testing
