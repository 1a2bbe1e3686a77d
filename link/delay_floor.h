// The real-time floor under the busy delays of the hardware backends. The link fixes how
// many counts stand where (100 in busdelay, 10000 in writewait); on a real port each of
// them must also last long enough for the EEPROM, whose clock must stay low for 4.7 us and
// high for 4.0 us at least, however fast the processor counts.
#pragma once

#include <chrono>

namespace q7352 {

// Every count lasts at least this long, so busdelay takes 5 us and writewait 0.5 ms.
inline constexpr std::chrono::nanoseconds kCountFloor{50};

// Counts of one delay run back to back; a port access ends the run. The n-th count of a
// run ends no earlier than n floors after the run began, so a delay as a whole lasts at
// least its counts times the floor, and a count that overshoots shortens the next one
// instead of adding up.
class DelayFloor {
public:
    DelayFloor();

    // One count of the busy delay: waits, on CLOCK_MONOTONIC, until the count is due.
    void count();
    // The port was read or written: the next count begins a new delay.
    void port_accessed() { counting_ = false; }
    // The time this process has run since the floor was made: its processor time, which
    // for a tool that only ever busy-waits is the monotonic time less the spans in which
    // it did not run at all. A bound on waiting for the EEPROM counts this, so a tool that
    // was preempted or stopped for longer than the bound, while the chip's write cycle ran
    // on, does not take that for a silent chip.
    std::chrono::nanoseconds elapsed() const;

private:
    static std::chrono::nanoseconds now();
    static std::chrono::nanoseconds run_time();

    std::chrono::nanoseconds start_;
    std::chrono::nanoseconds due_{0};
    bool counting_ = false;
};

} // namespace q7352
