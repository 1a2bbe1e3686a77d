// SPDX-License-Identifier: GPL-2.0-or-later
// The kinds of port setting, one row each: how a setting of the kind is written
// (link/port_forms.h), how it is opened and how the programs that start the tools treat
// it. Each backend file defines its own row from its form; the table lists them, and every
// list of kinds, every help text and the "unknown kind" message are made from the forms. A
// new kind is one form, one backend file and one line of each table.
#pragma once

#include "link/eeprom_bus.h"
#include "link/port.h"
#include "link/port_forms.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace q7352 {

struct TakenLock; // base/lock_file.h

// One port of this machine that a kind offers, as a setting ready to use.
struct OfferedPort {
    std::string setting;
    std::string about; // what it is or who holds it, in words; empty when nothing is known
};

// A kind's section of `port --list`: a title, then this machine's devices of the kind.
struct OfferedPorts {
    std::string title; // "parallel ports"
    std::vector<OfferedPort> ports;
    std::string none; // when there are no ports: why, or what to do; may be empty
};

// What a backend adds to its kind's form.
struct PortBackend {
    // The opener of the text after the prefix: a port of lines, which the bit-banged link
    // drives, or a bus whose adapter clocks the wire itself. A row has one of the two.
    OpenedPort (*open_port)(std::string_view arguments) = nullptr;
    OpenedBus (*open_bus)(std::string_view arguments) = nullptr;
    // The section of `port --list`.
    OfferedPorts (*offered)() = nullptr;
    // Takes the lock that every run on the port holds, keyed on the device itself, for a
    // program that starts the tools one after another on it and keeps every other run off
    // it in between, handing the lock down to its tools (base/handed_lock.h): a driver's
    // claim, where there is one, ends with each run.
    TakenLock (*hold)(std::string_view arguments) = nullptr;
};

// A row: {kPpdevForm, {.open_port = ..., ...}}.
struct PortKind : PortForm, PortBackend {};

// The rows, one file each.
extern const PortKind kPpdevKind;    // link/ppdev_port.cpp
extern const PortKind kDirectIoKind; // link/io_port.cpp
extern const PortKind kGpioKind;     // link/gpio_port.cpp
extern const PortKind kI2cKind;      // link/i2c_dev_bus.cpp
extern const PortKind kCh341Kind;    // link/ch341_bus.cpp
extern const PortKind kSimKind;      // link/sim_port.cpp

// Every kind, in the order that lists and help texts give them.
std::span<const PortKind* const> port_kinds();

// The kind that setting begins with; none when it begins with no kind's prefix.
const PortKind* kind_of(std::string_view setting);

// A device given bare, as other tools take it, with the prefix of the one kind that opens
// it: /dev/parport0 is ppdev:/dev/parport0, /dev/i2c-1 is i2c:/dev/i2c-1. Any other setting
// as it is, a GPIO chip too, which needs its lines named.
std::string with_kind(std::string_view setting);

// Why setting, of no kind, is refused, with the kind it most likely meant: "did you mean
// ch341:?" for flashrom's ch341a_spi, the lines that /dev/gpiochip0 needs.
std::string unknown_kind(std::string_view setting);

// A section as `port --list` prints it: the title line, then a line for each port, its
// setting quoted for the shell where it holds more than a plain word's characters, or a line
// "none".
std::string offered_text(const OfferedPorts& offered);

// Every kind's section of `port --list`, in the table's order.
std::string offered_ports();

} // namespace q7352
