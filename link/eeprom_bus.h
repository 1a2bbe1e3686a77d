// SPDX-License-Identifier: GPL-2.0-or-later
// The EEPROM's two transactions as the tools use them, above whatever carries them: the
// bit-banged link on a port's three registers, or an I²C adapter whose kernel driver clocks
// the bus. The tools speak only these; console output, files and exit statuses are the same
// on every backend.
#pragma once

#include "image/eeprom_image.h"
#include "link/port.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace q7352 {

// Far beyond the 5 to 10 ms that a 24C01-class chip takes to store a byte: a chip silent
// this long is not storing, it is not there.
inline constexpr std::chrono::milliseconds kAckPollBound{20};

// What a read brought in.
struct CellsRead {
    EepromImage image;
    // The first cell that could not be read, when the read broke off: the adapter told of a
    // transfer that failed after the chip had answered, or that failed other than by the
    // chip's silence, or the port broke (link/port.h). The image holds ff from there on, and none
    // of it is the switch's to take. None when every cell was read, a chip silent from its first
    // byte included.
    std::optional<std::size_t> broken_at;
};

class EepromBus {
public:
    virtual ~EepromBus() = default;

    // Sets the chip's address counter to cell 0 and reads every cell in sequence. A chip
    // that does not answer reads as ff in every cell, as a released line does on the wire.
    virtual CellsRead read_from_start() = 0;

    // One byte write into cell. A chip still storing the previous byte does not acknowledge
    // its address, so it is addressed again until it does (acknowledge polling); false when
    // kAckPollBound of bus time passed without an acknowledge, and then nothing is written.
    virtual bool write_byte(std::uint8_t cell, std::uint8_t value) = 0;

    // Whether a chip acknowledges the control byte of address (0x50 to 0x57) for writing,
    // polled as write_byte polls, for kAckPollBound at most; then a stop, and nothing is
    // written. A kernel driver that holds the address answers for no chip here.
    virtual bool answers(unsigned address) = 0;
    // The 7-bit address that the transactions use.
    virtual unsigned address() const = 0;

    // Leaves the bus as the next run expects to find it. The tools call it last, also after
    // a write that gave up.
    virtual void release() = 0;
};

// A bus, or the reason none could be opened.
struct OpenedBus {
    std::unique_ptr<EepromBus> bus;
    std::string error; // one line that names the setting and the reason
    bool busy = false; // the port exists but another run or driver holds it
};

// Opens what a Q7352_PORT setting names: a kind whose adapter clocks the bus (i2c:, ch341:)
// itself, else the bit-banged link on the port that open_port opens.
OpenedBus open_bus(std::string_view setting);

// open_bus on the port of this run, as link/remembered_port.h's chosen_port picks it:
// Q7352_PORT, else the user's remembered port, else the default; read here once.
OpenedBus open_bus_from_environment();

// The adapters, one file each.
// link/bitbang_bus.cpp: the bit-banged link on an opened port; a port that could not be
// opened gives its error and busy flag to the bus.
OpenedBus bitbang_bus(OpenedPort opened);
// link/i2c_dev_bus.cpp: "ADAPTER[,addr=0xNN][,force]", the setting after "i2c:". The error
// is the reason alone; open_bus puts the setting in front of it, as open_port does.
OpenedBus open_i2c_bus(std::string_view arguments);
// link/ch341_bus.cpp: "[DEVICE][,addr=0xNN][,speed=20|100|400]", the setting after
// "ch341:"; the error is the reason alone, as for open_i2c_bus.
OpenedBus open_ch341_bus(std::string_view arguments);

} // namespace q7352
