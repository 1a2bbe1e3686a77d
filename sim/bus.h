// SPDX-License-Identifier: GPL-2.0-or-later
// The two wires between the PC's port and the EEPROM. SCL is the PC's alone; SDA is
// open-drain: high only while neither the PC nor the chip pulls it low.
#pragma once

#include "sim/eeprom.h"

#include <chrono>
#include <optional>
#include <utility>

namespace q7352::sim {

class Bus {
public:
    // A bus with the chip on it, or, with none, a line that only floats high. The lines
    // start high, as the chip expects at power-up.
    explicit Bus(std::optional<Eeprom> chip)
        : chip_(std::move(chip)), attached_(chip_.has_value()) {}

    // The PC's levels at time now: SCL, and whether it lets SDA go. The chip sees the
    // resolved lines and, should it answer on the edge it has just seen, its own answer.
    void drive(bool scl, bool pc_releases_sda, std::chrono::nanoseconds now);

    bool scl() const { return scl_; }
    bool sda() const { return sda_; }

    // The cable is pulled: the chip sees no more of the lines and no longer pulls SDA.
    void detach() { attached_ = false; }

    // The chip, attached or not; null on a bus that never had one.
    Eeprom* chip() { return chip_ ? &*chip_ : nullptr; }

private:
    bool resolved_sda() const { return pc_releases_ && !(attached_ && chip_->pulls_sda()); }

    std::optional<Eeprom> chip_;
    bool attached_;
    bool scl_ = true;
    bool pc_releases_ = true;
    bool sda_ = true;
};

} // namespace q7352::sim
