// SPDX-License-Identifier: GPL-2.0-or-later
// What a technician asks first of a cable, checked in one run: whether the port opens,
// whether the lines idle high (on a cable that the PC clocks itself), which addresses of
// 0x50 to 0x57 acknowledge, whether two full reads agree, and what the chip holds. Nothing
// is written to the chip: an address is asked as the writer's acknowledge polling asks it,
// and a stop follows.
#pragma once

#include "image/eeprom_image.h"
#include "link/chip_address.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace q7352 {

// What the probe found, the first thing that is wrong winning.
enum class ProbeVerdict {
    Configured,      // a chip answers at the port's address and holds 55 99, read alike twice
    PortUnavailable, // the port does not open
    PortInUse,       // another run or a driver holds the port
    LinesHeld,       // SDA stays low with both lines released, nine clocks and a stop after
    NoChip,          // no address of 0x50 to 0x57 acknowledges
    ChipElsewhere,   // a chip answers, but not at the port's address
    ReadsDiffer,     // two full reads differ, or one broke off
    Blank,           // every cell ff: a new or erased chip
    Unconfigured,    // other bytes, without the signature
};

// The lines of a cable that the PC clocks itself, with both released.
struct LineCheck {
    bool sda_held = false; // SDA read low
    unsigned clocks = 0;   // the clocks given to free it, nine at most
    bool freed = false;    // SDA high after the clocks and a stop
};

// The bit-banged link frees a held SDA with this many clocks at most: a chip left in the
// middle of sending lets go once its byte's bits and the acknowledge slot are clocked.
inline constexpr unsigned kFreeingClocks = 9;

struct ProbeReport {
    std::string setting;
    std::string error;                      // why the port did not open
    std::optional<LineCheck> lines;         // bit-banged cables only
    unsigned address = kDefaultChipAddress; // the one the tools use
    std::vector<unsigned> answering;
    bool read = false;                           // the two reads were made
    std::optional<std::size_t> broken_at;        // a read broke off at this cell
    std::optional<std::size_t> first_difference; // the first cell the two reads differ in
    EepromImage image{};                         // the first read
    ProbeVerdict verdict = ProbeVerdict::PortUnavailable;
};

// The probe on the port that the setting names (an empty one: the default).
ProbeReport probe_port(std::string_view setting);
// The probe on the port of this run, as open_bus_from_environment picks it.
ProbeReport probe_port_from_environment();

} // namespace q7352
