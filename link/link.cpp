// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/link.h"

namespace q7352 {

namespace {
// The values written to the data register, all other data bits 0.
constexpr std::uint8_t kSdaReleased = kSdaOutBit;
constexpr std::uint8_t kSdaLow = 0x00;

constexpr std::uint32_t kBusDelayCounts = 100;
constexpr std::uint32_t kWriteWaitCounts = 10000;
} // namespace

// Pairing each write with a delay here keeps two edges from following each other without one.
void Link::write(std::uint16_t address, std::uint8_t value) {
    port_.portwrite(address, value);
    busdelay();
}

// Restarts the shared counter at 0 and calls the port's countstep once per count, so busdelay
// makes 100 such calls.
void Link::count_to(std::uint32_t limit) {
    counter_ = 0;
    while (counter_ < limit) {
        counter_ = counter_ + 1;
        port_.countstep();
    }
}

void Link::busdelay() {
    count_to(kBusDelayCounts);
}

void Link::writewait() {
    count_to(kWriteWaitCounts);
}

// SDA is released before SCL rises, so the third write makes a falling edge whatever level SDA had
// on entry.
void Link::busstart() {
    write(kDataRegister, kSdaReleased);
    write(kControlRegister, kSclHigh);
    write(kDataRegister, kSdaLow);
    write(kControlRegister, kSclLow);
}

// Expects SDA released already, as ackclock and ackpoll leave it. Were it low, busstart's first
// write would raise it under a high SCL, which is a stop.
void Link::busrestart() {
    write(kControlRegister, kSclHigh);
    busstart();
}

void Link::sendbyte(std::uint8_t byte, SendForm form) {
    for (int sent = 0; sent < 8; ++sent) {
        const auto shifted = static_cast<std::uint8_t>(byte << sent);
        // For 0xA0, Shifted writes 0xA0, 0x40, 0x80, then zeros, and Fixed writes 0x80, 0x00,
        // 0x80, then zeros. Bit 7, the SDA line, is the same in both.
        const std::uint8_t data = form == SendForm::Shifted  ? shifted
                                  : (shifted & kSdaReleased) ? kSdaReleased
                                                             : kSdaLow;
        // SDA may change only while SCL is low, or the change would read as a start or stop.
        write(kDataRegister, data);
        write(kControlRegister, kSclHigh);
        write(kControlRegister, kSclLow);
    }
}

void Link::ackclock() {
    write(kDataRegister, kSdaReleased);
    write(kControlRegister, kSclHigh);
    write(kControlRegister, kSclLow);
}

bool Link::ackpoll() {
    write(kDataRegister, kSdaReleased);
    write(kControlRegister, kSclHigh);
    if (port_.portread(kStatusRegister) & kSdaInBit) {
        return false;
    }
    write(kControlRegister, kSclLow);
    return true;
}

std::uint8_t Link::recvbyte() {
    std::uint8_t byte = 0;
    for (int sample = 0; sample < 8; ++sample) {
        write(kControlRegister, kSclLow);
        write(kControlRegister, kSclHigh);
        const bool high = port_.portread(kStatusRegister) & kSdaInBit;
        // Samples 1, 0, 1 build up 1, 2, 5.
        byte = static_cast<std::uint8_t>(byte << 1 | (high ? 1 : 0));
        // The first two samples are taken back to back with the next bit cell.
        if (sample >= 2) {
            busdelay();
        }
    }
    return byte;
}

void Link::masterack() {
    // recvbyte leaves SCL high, and pulling SDA low before this write would signal a start.
    write(kControlRegister, kSclLow);
    write(kDataRegister, kSdaLow);
    write(kControlRegister, kSclLow);
    write(kControlRegister, kSclHigh);
    write(kControlRegister, kSclLow);
    write(kDataRegister, kSdaReleased);
}

void Link::busstop() {
    write(kDataRegister, kSdaLow);
    write(kControlRegister, kSclHigh);
    write(kDataRegister, kSdaReleased);
    // SCL falls before SDA does, so the stop isn't followed by a new start.
    write(kControlRegister, kSclLow);
    write(kDataRegister, kSdaLow);
}

void Link::busidle() {
    write(kDataRegister, kSdaReleased);
    write(kControlRegister, kSclHigh);
}

} // namespace q7352
