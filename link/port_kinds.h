// The kinds of port setting, one row each: what a setting of the kind begins with, how it is
// written, how it is opened and how the programs that start the tools treat it. Each backend
// file defines its own row; the table lists them, and every list of kinds, every help text
// and the "unknown kind" message are made from it. A new kind is one backend file and one
// line of the table.
#pragma once

#include "link/eeprom_bus.h"
#include "link/port.h"

#include <span>
#include <string>
#include <string_view>

namespace q7352 {

struct TakenLock; // base/lock_file.h

// Which settings of a kind name a file by their argument.
enum class PathArgument {
    Never,
    Always,    // a device's or a simulated switch's file
    WithSlash, // a path holds a '/'; an adapter's or a chip's name or number holds none
};

struct PortKind {
    std::string_view prefix; // "ppdev:"
    std::string_view usage;  // the whole form, as messages and help show it
    // The opener of the text after the prefix: a port of lines, which the bit-banged link
    // drives, or a bus whose adapter clocks the wire itself. A row has one of the two.
    OpenedPort (*open_port)(std::string_view arguments) = nullptr;
    OpenedBus (*open_bus)(std::string_view arguments) = nullptr;
    // The tools are started through allowio, which grants the port, and get the argument
    // as allowio's port address.
    bool through_allowio = false;
    // The argument, as path_argument says, and the value of the option named here are
    // files: a setting handed to tools that run in another folder gets them made absolute.
    PathArgument path_argument = PathArgument::Never;
    std::string_view path_option = {};
    // The section of `port --list`: a title line, then this machine's devices of the kind,
    // each as a setting ready to use.
    std::string (*offered)() = nullptr;
    // Takes the lock that every run on the port holds, keyed on the device itself, for a
    // program that starts the tools one after another on it and keeps every other run off
    // it in between, handing the lock down to its tools (base/handed_lock.h): a driver's
    // claim, where there is one, ends with each run.
    TakenLock (*hold)(std::string_view arguments) = nullptr;
};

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

// "ppdev:DEVICE, io:0xBASE, … or sim:FILE": the short form of every kind, for help texts.
std::string kind_names();

// "use ppdev:DEVICE, …": every kind's whole form, for the message about an unknown kind.
std::string kind_usages();

// Every kind's section of `port --list`, in the table's order.
std::string offered_ports();

// The setting with the paths of its kind made absolute against the current folder, the one
// it was given in; any other setting as it is.
std::string absolute_setting(std::string_view setting);

// Whether the setting names a file by a relative path, which leads elsewhere in another
// folder.
bool has_relative_path(std::string_view setting);

} // namespace q7352
