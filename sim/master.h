// SPDX-License-Identifier: GPL-2.0-or-later
// The bus master of a stand-in whose controller clocks the bus itself, an I²C adapter: it
// speaks in start conditions, bytes and stops, and turns each into the level changes that
// a master puts on the wires, so that the chip it talks to is the one StoredChip model
// every stand-in shares, write cycle, page latches and address counter included.
//
// Usage for a fake i2c-dev adapter: one StoredChip for each open of the device (it holds the
// cell file's lock), opened with store_each_cycle false as the fake runs on real time, and
// a Master on it; now is always the time since that open on the fake's clock:
//   - a message to address A: start(A << 1 | read) acknowledged or not; a message after
//     the first of a combined transfer starts the same way, as a repeated start
//   - a written byte: send(byte), acknowledged or not
//   - a read byte: receive(acknowledge), acknowledge false for a message's last byte
//   - the end of the transfer, and of one that a not-acknowledge cut short: stop()
//   - SMBus calls as the kernel's emulation puts them on the wire: read-byte-data is
//     start(write), send(command), start(read), receive(false), stop(); write-byte-data
//     start(write), send(command), send(value), stop(); an I²C-block read as read-byte-data
//     with receive(true) for all but the last byte
//   - at the close: chip.wait(now), so that the run ends then, and destroy both
// The chip answers only its own address (0x50, the 0xA0 of the wire): start() on another
// is not acknowledged, and neither is any while it stores a written byte.
#pragma once

#include "sim/stored_chip.h"

#include <chrono>
#include <cstdint>

namespace q7352::sim {

class Master {
public:
    explicit Master(StoredChip& chip) : chip_(chip) {}

    // A start condition, a repeated one when no stop came since the last, then the control
    // byte (the 7-bit address shifted left, the read bit below it). True when acknowledged.
    bool start(std::uint8_t control_byte, std::chrono::nanoseconds now);
    // One byte to the chip, most significant bit first. True when acknowledged.
    bool send(std::uint8_t byte, std::chrono::nanoseconds now);
    // One byte from the chip, then the master's acknowledge: true asks for another byte,
    // false ends the read.
    std::uint8_t receive(bool acknowledge, std::chrono::nanoseconds now);
    // A stop condition: leaves both lines high, the bus free.
    void stop(std::chrono::nanoseconds now);

private:
    void scl(bool level, std::chrono::nanoseconds now);
    void sda(bool released, std::chrono::nanoseconds now);
    bool acknowledged(std::chrono::nanoseconds now); // the ninth clock, SDA released

    StoredChip& chip_;
    // The previous run, or the last stop, left both lines high.
    bool scl_ = true;
    bool sda_ = true;
};

} // namespace q7352::sim
