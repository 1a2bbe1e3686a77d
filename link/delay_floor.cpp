// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/delay_floor.h"

namespace q7352 {

using std::chrono::nanoseconds;

DelayFloor::DelayFloor() : last_reading_(monotonic_time()), start_(last_reading_) {}

nanoseconds DelayFloor::now() const {
    const nanoseconds reading = monotonic_time();
    if (reading - last_reading_ > kPauseAfter) {
        // The whole gap is booked, not just the excess: 3 ms adds 3, not 2.
        paused_ += reading - last_reading_;
    }
    last_reading_ = reading;
    return reading;
}

void DelayFloor::count() {
    if (counting_) {
        // In a run begun at 0 ns, the second count is due at 100 even if the first ended at 70.
        due_ += kCountFloor;
    } else {
        due_ = now() + kCountFloor;
        counting_ = true;
    }
    while (now() < due_) {
    }
}

nanoseconds DelayFloor::elapsed() const {
    // The subtraction takes paused_ by reference, so a gap that now() has just booked is left out
    // too.
    return now() - start_ - paused_;
}

} // namespace q7352
