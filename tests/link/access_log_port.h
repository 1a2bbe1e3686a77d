// SPDX-License-Identifier: GPL-2.0-or-later
// A port that writes down what the link does with it, for tests of the link and of the
// transactions above it.
#pragma once

#include "link/port.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace q7352::testing {

inline constexpr std::chrono::nanoseconds kCountTime{50};

// Writes down every port access and every run of delay counts as a short token:
// "d80" data register, "c04" control register, "s" a status read, "." a run of exactly
// 100 counts straight after the access (a busdelay), "#N" any other run of N counts.
// Status reads return the given bytes in turn, the last one over and over.
class AccessLogPort final : public Port {
public:
    explicit AccessLogPort(std::vector<std::uint8_t> statuses = {0xFF})
        : statuses_(std::move(statuses)) {}

    void portwrite(std::uint16_t address, std::uint8_t value) override {
        char token[16];
        if (address == kDataRegister) {
            std::snprintf(token, sizeof token, "d%02x", value);
        } else if (address == kControlRegister) {
            std::snprintf(token, sizeof token, "c%02x", value);
        } else {
            std::snprintf(token, sizeof token, "w%x=%02x", address, value);
        }
        add(token);
    }

    std::uint8_t portread(std::uint16_t address) override {
        add(address == kStatusRegister ? "s" : "r" + std::to_string(address));
        const std::uint8_t value = statuses_[std::min(next_status_, statuses_.size() - 1)];
        ++next_status_;
        return value;
    }

    void countstep() override {
        ++counts_;
        ++all_counts_;
    }
    // Every count lasts as long as on the simulated switch; the accesses take no time.
    std::chrono::nanoseconds elapsed() const override { return kCountTime * all_counts_; }

    std::string log() {
        flush_counts();
        return log_;
    }

private:
    void add(const std::string& token) {
        flush_counts();
        if (!log_.empty()) {
            log_ += ' ';
        }
        log_ += token;
    }
    void flush_counts() {
        if (counts_ == 100 && !log_.empty() && log_.back() != '.') {
            log_ += '.';
        } else if (counts_ > 0) {
            log_ += (log_.empty() ? "#" : " #") + std::to_string(counts_);
        }
        counts_ = 0;
    }

    std::vector<std::uint8_t> statuses_;
    std::size_t next_status_ = 0;
    unsigned counts_ = 0;
    std::int64_t all_counts_ = 0;
    std::string log_;
};

// The eight bit cells of sendbyte for the given data register values.
inline std::string bit_cells(const std::vector<std::uint8_t>& data) {
    std::string log;
    for (const auto value : data) {
        char cell[32];
        std::snprintf(cell, sizeof cell, "%sd%02x. c04. c00.", log.empty() ? "" : " ", value);
        log += cell;
    }
    return log;
}

} // namespace q7352::testing
