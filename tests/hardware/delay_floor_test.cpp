// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/delay_floor.h"

#include <gtest/gtest.h>
#include <thread>

namespace q7352 {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

TEST(DelayFloor, EveryRunOfCountsLastsAtLeastItsFloors) {
    // A single count, busdelay and writewait, each begun afresh after a port access.
    const int runs[] = {1, 100, 10000, 100};
    DelayFloor floor;
    for (const int counts : runs) {
        SCOPED_TRACE(counts);
        floor.port_accessed();
        const nanoseconds began = monotonic_time();
        for (int k = 0; k < counts; ++k) {
            floor.count();
        }
        EXPECT_GE(monotonic_time() - began, counts * kCountFloor);
    }
}

TEST(DelayFloor, PausesOfTheToolDoNotCountAsTimeOnTheBus) {
    DelayFloor floor;
    const nanoseconds before = floor.elapsed();
    floor.count();
    std::this_thread::sleep_for(30ms);
    floor.count();
    const nanoseconds on_bus = floor.elapsed() - before;
    EXPECT_GE(on_bus, nanoseconds(0));
    // Only the steps around the pause count, each far below a millisecond.
    EXPECT_LT(on_bus, 30ms);
}

} // namespace
} // namespace q7352
