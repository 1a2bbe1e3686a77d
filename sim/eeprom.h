// SPDX-License-Identifier: GPL-2.0-or-later
// A 24C01A-class two-wire EEPROM as the chip sees its bus: it is fed the levels of SCL
// and SDA and the time, and answers only by pulling SDA low. It knows nothing of ports,
// files or tools; whoever owns the wires resolves the open-drain line and keeps the cells.
//
// Usage: after every change of either line, call lines() with both resolved levels and
// the present time, then read pulls_sda() and fold it into SDA. The chip changes its own
// output only while SCL is low (on SCL falling), so feeding it the new resolved level
// right away, at the same time, never looks like a start or a stop to it. Should a call
// carry a change of both lines, the SDA change counts as the earlier one.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace q7352::sim {

inline constexpr std::size_t kCellCount = 128;
using Cells = std::array<std::uint8_t, kCellCount>;

// Device type 1010, chip select 000; the low bit is read (1) or write (0).
inline constexpr std::uint8_t kDeviceAddress = 0xA0;
inline constexpr std::size_t kPageSize = 8;
inline constexpr std::chrono::nanoseconds kDefaultWriteCycle = std::chrono::milliseconds(5);

class Eeprom {
public:
    // The chip powers up idle, with both lines high and its address counter at 0, unless
    // a write cycle begun before is still under way: then it takes in nothing until
    // busy_for has passed. With write_protected (its WP pin held high) it acknowledges
    // every byte of a write as usual, but programs none and so never becomes busy.
    Eeprom(const Cells& cells, std::chrono::nanoseconds write_cycle, bool write_protected = false,
           std::chrono::nanoseconds busy_for = std::chrono::nanoseconds{0});

    // The lines' levels (true: high) as they stand at time now. Time never runs back.
    void lines(bool scl, bool sda, std::chrono::nanoseconds now);

    // True while the chip drives SDA low: its acknowledge bits and its 0 data bits.
    bool pulls_sda() const { return pulls_sda_; }

    // The cells as stored so far; bytes still in a write cycle are not in them yet.
    const Cells& cells() const { return cells_; }

    // Write cycles finished so far. A store of the cells is due whenever this grows.
    unsigned completed_write_cycles() const { return completed_write_cycles_; }

    // True from a write's stop condition until its cycle has ended.
    bool writing() const { return writing_; }

    // How long the write cycle under way still takes at time now; zero when there is none.
    std::chrono::nanoseconds write_cycle_left(std::chrono::nanoseconds now) const;

    // Time runs on after the bus's last change: a write cycle under way ends now.
    void finish();

    // As a read cut short leaves the chip: in the middle of sending a byte of zeros, SDA
    // held low until the master clocks the byte out.
    void hold_in_read();

private:
    enum class Phase {
        Idle,        // waiting for a start condition
        Address,     // receiving the control byte
        WordAddress, // receiving the word address of a write
        WriteData,   // receiving data bytes for the page latches
        ReadData,    // sending bytes to the master
    };
    enum class Slot {
        Bits,      // the eight bit cells of a byte
        Ack,       // the chip acknowledges the byte it has just received
        MasterAck, // the master acknowledges (low) or not (high) the byte it has received
    };

    void on_start();
    void on_stop(std::chrono::nanoseconds now);
    void on_scl_rise(bool sda);
    void on_scl_fall();
    void received(std::uint8_t byte);
    void begin_sending();
    void send_bit();
    void end_write_cycle();

    Cells cells_;
    std::chrono::nanoseconds write_cycle_;
    bool write_protected_;

    bool scl_ = true;
    bool sda_ = true;
    bool pulls_sda_ = false;

    Phase phase_ = Phase::Idle;
    Slot slot_ = Slot::Bits;
    Phase after_ack_ = Phase::Idle;
    unsigned bits_ = 0;
    std::uint8_t shift_ = 0;
    bool master_acked_ = false;
    std::uint8_t pointer_ = 0; // the address counter

    // Bytes latched by a write, one per cell of the addressed page.
    std::array<std::uint8_t, kPageSize> latch_{};
    std::uint8_t latched_ = 0; // bit i: latch_[i] holds a byte for cell page_ + i
    std::uint8_t page_ = 0;

    bool writing_ = false;
    std::chrono::nanoseconds write_ends_{0};
    unsigned completed_write_cycles_ = 0;
};

} // namespace q7352::sim
