// SPDX-License-Identifier: GPL-2.0-or-later
// The real-time floor under the busy delays of the hardware backends. The link fixes how
// many counts stand where (100 in busdelay, 10000 in writewait); on a real port each of
// them must also last long enough for the EEPROM, whose clock must stay low for 4.7 us and
// high for 4.0 us at least, however fast the processor counts.
#pragma once

#include "link/port.h"

#include <chrono>
#include <cstdint>
#include <ctime>

namespace q7352 {

// CLOCK_MONOTONIC, the clock of the floor and of everything timed against it.
inline std::chrono::nanoseconds monotonic_time() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// Every count lasts at least this long, so busdelay takes 5 us and writewait 0.5 ms.
inline constexpr std::chrono::nanoseconds kCountFloor{50};

// Two steps of a tool on the bus (port accesses and counts) follow each other within
// microseconds. A longer gap between them is a pause of the tool itself: preempted,
// stopped, or its virtual processor not running.
inline constexpr std::chrono::nanoseconds kPauseAfter = std::chrono::milliseconds(1);

// Counts of one delay run back to back; a port access ends the run. The n-th count of a
// run ends no earlier than n floors after the run began, so a delay as a whole lasts at
// least its counts times the floor, and a count that overshoots shortens the next one
// instead of adding up. All times are CLOCK_MONOTONIC.
class DelayFloor {
public:
    DelayFloor();

    // One count of the busy delay: waits until the count is due.
    void count();
    // The port was read or written: the next count begins a new delay.
    void port_accessed() { counting_ = false; }

    // The time spent on the bus since the floor was made: the monotonic time less the
    // pauses of the tool. A bound on waiting for the EEPROM counts this, so a tool held up
    // for longer than the bound, while the chip's write cycle ran on without it, does not
    // take its own pause for a silent chip.
    std::chrono::nanoseconds elapsed() const;

private:
    // The monotonic time; books the gap since the previous reading when it is a pause.
    std::chrono::nanoseconds now() const;

    mutable std::chrono::nanoseconds last_reading_;
    mutable std::chrono::nanoseconds paused_{0};
    std::chrono::nanoseconds start_;
    std::chrono::nanoseconds due_{0};
    bool counting_ = false;
};

// A port of real lines (ppdev, direct I/O, GPIO): its counts keep the floor, and each
// access to a register begins a new delay. A backend gives the two accesses alone.
class FlooredPort : public Port {
public:
    void portwrite(std::uint16_t address, std::uint8_t value) final {
        write_register(address, value);
        floor_.port_accessed();
    }
    std::uint8_t portread(std::uint16_t address) final {
        const std::uint8_t value = read_register(address);
        floor_.port_accessed();
        return value;
    }
    void countstep() final { floor_.count(); }
    std::chrono::nanoseconds elapsed() const final { return floor_.elapsed(); }

protected:
    virtual void write_register(std::uint16_t address, std::uint8_t value) = 0;
    virtual std::uint8_t read_register(std::uint16_t address) = 0;

private:
    DelayFloor floor_;
};

} // namespace q7352
