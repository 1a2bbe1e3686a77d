// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/stored_chip.h"

#include "base/message_text.h"

#include <cstdio>

namespace q7352::sim {

// Joins a chip model on a simulated bus to the file that keeps its cells. open() loads the store
// first, and the constructor then builds the chip from what was loaded. Each drive() passes the
// levels and the time to the bus, then lets collect() store finished write cycles. The destructor
// completes a cycle still under way, stores what is left and records the remaining time.
std::unique_ptr<StoredChip> StoredChip::open(const std::filesystem::path& cells,
                                             const ChipSettings& settings, std::string who,
                                             std::string& error, bool* busy) {
    auto store = CellStore::open(cells, error, busy);
    if (!store) {
        return nullptr;
    }
    return std::unique_ptr<StoredChip>(
        new StoredChip(std::move(store), cells, settings, std::move(who)));
}

// bus_ reads store_ while it is built, so store_ must stay declared before it in the class.
StoredChip::StoredChip(std::unique_ptr<CellStore> store, std::filesystem::path cells,
                       const ChipSettings& settings, std::string who)
    : store_(std::move(store)), cells_(std::move(cells)), who_(std::move(who)),
      fail_after_(settings.fail_after), store_each_cycle_(settings.store_each_cycle),
      bus_(settings.absent
               ? std::nullopt
               : std::optional<Eeprom>(std::in_place, store_->loaded(), settings.write_cycle,
                                       settings.write_protected, store_->write_cycle_left())) {
    // collect() first runs after a drive(), which would leave the chip on the bus for that one
    // change of levels.
    if (fail_after_ == 0u) {
        bus_.detach();
    }
    if (settings.held_in_read && bus_.chip() != nullptr) {
        bus_.chip()->hold_in_read();
    }
}

StoredChip::~StoredChip() {
    Eeprom* chip = bus_.chip();
    if (abandoned_ || chip == nullptr) {
        return;
    }
    // Read before finish() completes the cycle, as the time left is what the next run has to wait
    // out.
    const std::chrono::nanoseconds left = chip->write_cycle_left(now_);
    chip->finish();
    collect(*chip, true);
    if (const auto error = store_->keep_write_cycle(left)) {
        std::fputs(filled(_("%s: cannot keep the write cycle of %s: %s\n"), who_, cells_.string(),
                          error.message())
                       .c_str(),
                   stderr);
    }
}

void StoredChip::abandon() {
    abandoned_ = true;
    store_->abandon();
}

void StoredChip::drive(bool scl, bool pc_releases_sda, std::chrono::nanoseconds now) {
    pc_scl_ = scl;
    pc_releases_sda_ = pc_releases_sda;
    now_ = now;
    bus_.drive(scl, pc_releases_sda, now);
    if (const Eeprom* chip = bus_.chip()) {
        collect(*chip, false);
    }
}

// Stores the cells once write cycles have finished since the last store; pulls the cable
// when told to.
void StoredChip::collect(const Eeprom& chip, bool ending) {
    const unsigned cycles = chip.completed_write_cycles();
    // Tested ahead of the early return below, so the limit also holds when storing waits for the
    // end of the run.
    if (fail_after_ && cycles >= *fail_after_) {
        bus_.detach();
    }
    if (cycles == stored_cycles_ || !(store_each_cycle_ || ending)) {
        return;
    }
    // Counted even if the store fails: the next attempt comes with the next finished cycle, and
    // only the first failure is reported.
    stored_cycles_ = cycles;
    if (const auto error = store_->store(chip.cells()); error && !store_failed_) {
        std::fputs(filled(_("%s: cannot store the cells in %s: %s\n"), who_, cells_.string(),
                          error.message())
                       .c_str(),
                   stderr);
        store_failed_ = true;
    }
}

} // namespace q7352::sim
