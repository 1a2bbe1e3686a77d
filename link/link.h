// SPDX-License-Identifier: GPL-2.0-or-later
// The two-wire bus as the tools drive it: SCL on control bit 2, SDA out on data bit 7 and
// in on status bit 6, every level change one port write followed by one busy delay.
#pragma once

#include "link/port.h"

#include <cstdint>

namespace q7352 {

// How sendbyte puts each bit on the data register.
enum class SendForm {
    Fixed,   // 0x80 for a 1 bit, 0x00 for a 0 bit
    Shifted, // the whole byte shifted left by the bits already sent, cut to 8 bits
};

class Link {
public:
    explicit Link(Port& port) : port_(port) {}

    // SDA falls while SCL is high; leaves SCL low, SDA low.
    void busstart();
    // Raises SCL, then busstart: a start with no stop before it.
    void busrestart();
    // Eight bit cells, most significant bit first; leaves SCL low, SDA at the last bit.
    void sendbyte(std::uint8_t byte, SendForm form);
    // Clocks the acknowledge bit without looking at it; leaves SCL low, SDA released.
    void ackclock();
    // Clocks the acknowledge bit and samples it. Acknowledged: SCL left low. Not
    // acknowledged: nothing is written after the read, SCL stays high, SDA released.
    bool ackpoll();
    // Eight samples of SDA, the first one bit 7; leaves SCL high, SDA released.
    std::uint8_t recvbyte();
    // The PC acknowledges a byte it received; leaves SCL low, SDA released.
    void masterack();
    // SDA rises while SCL is high, then both lines go low.
    void busstop();
    // Both lines high: the state the next run finds them in.
    void busidle();

    // 100 counts of the delay counter.
    void busdelay();
    // 10000 counts of the same counter, in one loop, after each written byte.
    void writewait();

private:
    void write(std::uint16_t address, std::uint8_t value); // portwrite, then busdelay
    void count_to(std::uint32_t limit);

    Port& port_;
    // Held in memory so that no count is folded away; busdelay and writewait share it.
    volatile std::uint32_t counter_ = 0;
};

} // namespace q7352
