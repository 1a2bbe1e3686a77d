// SPDX-License-Identifier: GPL-2.0-or-later
// The other end of the cable: the three registers of a PC parallel port, as the two-wire
// link drives them. Each backend (the simulated switch, ppdev, direct port I/O, GPIO lines)
// is one implementation of this interface, in a file of its own.
#pragma once

#include "link/port_forms.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace q7352 {

// The link always speaks of the first port's addresses; a backend whose port sits
// elsewhere maps them to its own registers.
inline constexpr std::uint16_t kDataRegister = 0x378;
inline constexpr std::uint16_t kStatusRegister = 0x379;
inline constexpr std::uint16_t kControlRegister = 0x37A;

// The wiring: SCL is control bit 2; SDA goes out on data bit 7, open-drain (a 1 lets the
// line float high), and comes back on status bit 6.
inline constexpr std::uint8_t kSclBit = 0x04;
inline constexpr std::uint8_t kSdaOutBit = 0x80;
inline constexpr std::uint8_t kSdaInBit = 0x40;
// The values the link writes to the control register, all other control bits 0.
inline constexpr std::uint8_t kSclHigh = kSclBit;
inline constexpr std::uint8_t kSclLow = 0x00;

class Port {
public:
    virtual ~Port() = default;

    // One byte out to an I/O address, at once, unbuffered.
    virtual void portwrite(std::uint16_t address, std::uint8_t value) = 0;
    // One byte in from an I/O address.
    virtual std::uint8_t portread(std::uint16_t address) = 0;

    // The link's busy delays call this once for every count. The link fixes how many
    // counts stand where; how long one count lasts is the backend's to say.
    virtual void countstep() = 0;

    // Time since the port was opened, on the backend's own clock (simulated time on the
    // simulated switch), for bounds on how long the link waits for the EEPROM.
    virtual std::chrono::nanoseconds elapsed() const = 0;

    // Whether an access has failed since the opening (a USB parallel adapter or GPIO
    // expander unplugged): the lines are no longer driven or read, and nothing the link
    // brought in from then on is the chip's. A backend whose accesses cannot fail keeps
    // the default.
    virtual bool broken() const { return false; }
};

// A port, or the reason none could be opened.
struct OpenedPort {
    std::unique_ptr<Port> port;
    std::string error;
    bool busy = false; // the port exists but another run or driver holds it
};

// Opens the port of lines that a Q7352_PORT setting names, one of link/port_kinds.h's kinds
// (sim:, ppdev:, io:, gpio:). An empty setting means kDefaultPortSetting. The error, when
// there is one, is a single line that names the port and the reason.
OpenedPort open_port(std::string_view setting);

// open_port on the port of this run, picked as open_bus_from_environment picks it.
OpenedPort open_port_from_environment();

// The backends, one file each; each takes the setting's text after its kind.
OpenedPort open_sim_port(std::string_view arguments);   // link/sim_port.cpp: "FILE[,option...]"
OpenedPort open_ppdev_port(std::string_view arguments); // link/ppdev_port.cpp: "DEVICE"
OpenedPort open_io_port(std::string_view arguments);    // link/io_port.cpp: "0xBASE"
OpenedPort open_gpio_port(std::string_view arguments);  // link/gpio_port.cpp: "CHIP,scl=...,..."

} // namespace q7352
