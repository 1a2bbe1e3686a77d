// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/eeprom.h"

namespace q7352::sim {

namespace {
constexpr std::uint8_t kAddressMask = kCellCount - 1;
constexpr std::uint8_t kPageMask = kPageSize - 1;
} // namespace

Eeprom::Eeprom(const Cells& cells, std::chrono::nanoseconds write_cycle, bool write_protected,
               std::chrono::nanoseconds busy_for)
    : cells_(cells), write_cycle_(write_cycle), write_protected_(write_protected),
      writing_(busy_for > std::chrono::nanoseconds{0}), write_ends_(busy_for) {}

std::chrono::nanoseconds Eeprom::write_cycle_left(std::chrono::nanoseconds now) const {
    return writing_ && write_ends_ > now ? write_ends_ - now : std::chrono::nanoseconds{0};
}

void Eeprom::lines(bool scl, bool sda, std::chrono::nanoseconds now) {
    if (writing_ && now >= write_ends_) {
        end_write_cycle();
    }
    if (writing_) {
        // The inputs are shut off while the cells are being programmed.
        scl_ = scl;
        sda_ = sda;
        return;
    }
    if (sda != sda_) {
        sda_ = sda;
        if (scl_) {
            if (sda) {
                on_stop(now);
            } else {
                on_start();
            }
        }
    }
    if (scl != scl_) {
        scl_ = scl;
        if (scl) {
            on_scl_rise(sda);
        } else {
            on_scl_fall();
        }
    }
}

void Eeprom::finish() {
    if (writing_) {
        end_write_cycle();
    }
}

void Eeprom::hold_in_read() {
    phase_ = Phase::ReadData;
    slot_ = Slot::Bits;
    bits_ = 0;
    shift_ = 0x00;
    send_bit();
    sda_ = false; // its own pull, which it sees on the line: no start condition
}

void Eeprom::on_start() {
    phase_ = Phase::Address;
    slot_ = Slot::Bits;
    bits_ = 0;
    shift_ = 0;
    pulls_sda_ = false;
}

void Eeprom::on_stop(std::chrono::nanoseconds now) {
    // Only a stop that ends the data bytes programs them. A start in between abandons
    // them: the next write's word address clears the latches. With WP high the bytes
    // were acknowledged but are dropped here, and no cycle begins.
    if (phase_ == Phase::WriteData && latched_ != 0) {
        if (write_protected_) {
            latched_ = 0;
        } else {
            writing_ = true;
            write_ends_ = now + write_cycle_;
        }
    }
    phase_ = Phase::Idle;
    pulls_sda_ = false;
}

void Eeprom::on_scl_rise(bool sda) {
    if (phase_ == Phase::Idle) {
        return;
    }
    if (slot_ == Slot::MasterAck) {
        master_acked_ = !sda;
    } else if (slot_ == Slot::Bits && phase_ != Phase::ReadData) {
        shift_ = static_cast<std::uint8_t>(shift_ << 1 | (sda ? 1 : 0));
        ++bits_;
    }
}

void Eeprom::on_scl_fall() {
    if (phase_ == Phase::Idle) {
        return;
    }
    switch (slot_) {
    case Slot::Bits:
        if (phase_ == Phase::ReadData) {
            if (++bits_ < 8) {
                send_bit();
            } else {
                // Let go of the line so that the master can answer in the ninth clock.
                pulls_sda_ = false;
                pointer_ = (pointer_ + 1) & kAddressMask;
                slot_ = Slot::MasterAck;
            }
        } else if (bits_ == 8) {
            received(shift_);
        }
        break;
    case Slot::Ack:
        pulls_sda_ = false;
        phase_ = after_ack_;
        slot_ = Slot::Bits;
        bits_ = 0;
        shift_ = 0;
        if (phase_ == Phase::ReadData) {
            begin_sending();
        }
        break;
    case Slot::MasterAck:
        if (master_acked_) {
            slot_ = Slot::Bits;
            bits_ = 0;
            begin_sending();
        } else {
            // Not acknowledged: the read is over, the chip waits for a stop or a start.
            phase_ = Phase::Idle;
        }
        break;
    }
}

void Eeprom::received(std::uint8_t byte) {
    switch (phase_) {
    case Phase::Address:
        if ((byte & 0xFE) != kDeviceAddress) {
            phase_ = Phase::Idle;
            return;
        }
        after_ack_ = (byte & 1) ? Phase::ReadData : Phase::WordAddress;
        break;
    case Phase::WordAddress:
        pointer_ = byte & kAddressMask;
        page_ = pointer_ & static_cast<std::uint8_t>(~kPageMask);
        latched_ = 0;
        after_ack_ = Phase::WriteData;
        break;
    case Phase::WriteData: {
        // Within a page the counter wraps: a ninth byte lands on the page's first cell.
        const unsigned offset = pointer_ & kPageMask;
        latch_[offset] = byte;
        latched_ |= static_cast<std::uint8_t>(1u << offset);
        pointer_ = page_ | ((pointer_ + 1) & kPageMask);
        after_ack_ = Phase::WriteData;
        break;
    }
    case Phase::Idle:
    case Phase::ReadData:
        return;
    }
    slot_ = Slot::Ack;
    pulls_sda_ = true;
}

void Eeprom::begin_sending() {
    shift_ = cells_[pointer_];
    send_bit();
}

void Eeprom::send_bit() {
    pulls_sda_ = ((shift_ >> (7 - bits_)) & 1) == 0;
}

void Eeprom::end_write_cycle() {
    writing_ = false;
    // A cycle carried over from before power-up latched nothing here: its cells were
    // programmed then, and it is no cycle of this chip's to count.
    if (latched_ == 0) {
        return;
    }
    for (std::size_t i = 0; i < kPageSize; ++i) {
        if (latched_ & (1u << i)) {
            cells_[page_ + i] = latch_[i];
        }
    }
    latched_ = 0;
    ++completed_write_cycles_;
}

} // namespace q7352::sim
