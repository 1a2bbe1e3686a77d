// SPDX-License-Identifier: GPL-2.0-or-later
// The switch's EEPROM as every stand-in for the hardware carries it (the simulated port,
// the fake ppdev driver, the fake GPIO chip, the fake I²C adapter): the chip model of
// sim/eeprom.h on the two wires of sim/bus.h, its cells kept in a cell file by
// sim/cell_store.h. Each finished write cycle is stored at once, or all of them when the
// run ends. A cycle still under way when the run ends has its cells stored then and is
// kept for the next run, of whatever tool on whatever stand-in, which finds the chip busy
// for what is left of it.
//
// Usage: open() when the run takes the bus (a device's claim or open); after every change
// of the levels that the PC puts on the wires, drive() them with the time since open() on
// the stand-in's clock, and read sda() for what the PC samples. A stand-in that clocks
// whole bytes (an I²C adapter) goes through sim/master.h instead. Destroying the chip ends
// the run at the last time that drive() or wait() was given.
#pragma once

#include "sim/bus.h"
#include "sim/cell_store.h"
#include "sim/eeprom.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace q7352::sim {

struct ChipSettings {
    bool absent = false;       // no chip on the wires: SDA only floats high
    bool held_in_read = false; // the chip holds SDA low, in a read cut short (Eeprom::hold_in_read)
    std::chrono::nanoseconds write_cycle = kDefaultWriteCycle;
    bool write_protected = false;         // the WP pin high: writes acknowledged, none stored
    std::optional<unsigned> fail_after{}; // the chip drops off the bus after N write cycles
    // Every finished write cycle goes to the file at once, so a run killed midway leaves what
    // it wrote. A stand-in on real time turns it off, so that its own file work does not
    // hold up the tool whose timing it shows, and the cells are stored when the run ends.
    bool store_each_cycle = true;
};

class StoredChip {
public:
    // Opens the cell file (see CellStore::open) and puts the chip on the wires, idle or
    // still in the write cycle that an earlier run left. On failure returns null and sets
    // error to one line saying why, and busy, when given, to whether another run holds the
    // file. who names the stand-in in what it reports on stderr later: a store that failed,
    // a write cycle that could not be kept.
    static std::unique_ptr<StoredChip> open(const std::filesystem::path& cells,
                                            const ChipSettings& settings, std::string who,
                                            std::string& error, bool* busy = nullptr);

    StoredChip(const StoredChip&) = delete;
    StoredChip& operator=(const StoredChip&) = delete;
    ~StoredChip();

    // The PC's levels at time now: SCL, and whether it lets SDA go. Time never runs back.
    void drive(bool scl, bool pc_releases_sda, std::chrono::nanoseconds now);

    // Time runs on to now with the levels as they are: a write cycle due by then ends.
    void wait(std::chrono::nanoseconds now) { drive(pc_scl_, pc_releases_sda_, now); }

    // The resolved lines, whoever pulls SDA.
    bool scl() const { return bus_.scl(); }
    bool sda() const { return bus_.sda(); }

    // Ends a run that was refused after open() for a reason of the stand-in's own, before
    // the first drive(): nothing is stored, and a lock file that open() created is removed
    // again (see CellStore::abandon). Only the destructor may follow.
    void abandon();

private:
    StoredChip(std::unique_ptr<CellStore> store, std::filesystem::path cells,
               const ChipSettings& settings, std::string who);
    void collect(const Eeprom& chip, bool ending);

    std::unique_ptr<CellStore> store_;
    std::filesystem::path cells_;
    std::string who_;
    std::optional<unsigned> fail_after_;
    bool store_each_cycle_;
    Bus bus_;
    bool store_failed_ = false;
    bool abandoned_ = false;
    unsigned stored_cycles_ = 0;
    // The PC's last levels; the previous run left both lines high.
    bool pc_scl_ = true;
    bool pc_releases_sda_ = true;
    std::chrono::nanoseconds now_{0};
};

} // namespace q7352::sim
