// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/master.h"

namespace q7352::sim {

using std::chrono::nanoseconds;

void Master::scl(bool level, nanoseconds now) {
    scl_ = level;
    chip_.drive(scl_, sda_, now);
}

void Master::sda(bool released, nanoseconds now) {
    sda_ = released;
    chip_.drive(scl_, sda_, now);
}

bool Master::acknowledged(nanoseconds now) {
    sda(true, now);
    scl(true, now);
    // Sampled while SCL is still high, since the chip may change SDA once it falls.
    const bool low = !chip_.sda();
    scl(false, now);
    return low;
}

bool Master::start(std::uint8_t control_byte, nanoseconds now) {
    // SCL low first, so that releasing SDA for the start is no stop.
    scl(false, now);
    sda(true, now);
    scl(true, now);
    sda(false, now);
    scl(false, now);
    return send(control_byte, now);
}

bool Master::send(std::uint8_t byte, nanoseconds now) {
    for (int bit = 7; bit >= 0; --bit) {
        sda((byte >> bit) & 1, now);
        scl(true, now);
        scl(false, now);
    }
    return acknowledged(now);
}

std::uint8_t Master::receive(bool acknowledge, nanoseconds now) {
    sda(true, now);
    std::uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
        scl(true, now);
        byte = static_cast<std::uint8_t>(byte << 1 | (chip_.sda() ? 1 : 0));
        scl(false, now);
    }
    sda(!acknowledge, now);
    scl(true, now);
    scl(false, now);
    sda(true, now);
    return byte;
}

void Master::stop(nanoseconds now) {
    scl(false, now);
    // SDA goes low under a low SCL, so that its later rise under a high one is the stop.
    sda(false, now);
    scl(true, now);
    sda(true, now);
}

} // namespace q7352::sim
