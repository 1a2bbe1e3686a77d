// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/master.h"
#include "sim/stored_chip.h"
#include "testbed/child_process.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

namespace q7352::sim {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kWrite = 0xA0;
constexpr std::uint8_t kRead = 0xA1;

Bytes contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stored chip, driven through its master as a fake I²C adapter drives it for one open.
class StoredChipTest : public ::testing::Test {
protected:
    void open(const ChipSettings& settings = {}) {
        std::string error;
        chip_ = StoredChip::open(cells_, settings, "test", error);
        ASSERT_NE(chip_, nullptr) << error;
        master_.emplace(*chip_);
    }
    void close() {
        master_.reset();
        chip_.reset();
    }

    // One byte write, addressed again until the chip answers, as the adapter's user polls.
    bool write(std::uint8_t cell, std::uint8_t value) {
        for (const auto until = now_ + 20ms; now_ < until; now_ += 100us) {
            if (master_->start(kWrite, now_)) {
                const bool acknowledged = master_->send(cell, now_) && master_->send(value, now_);
                master_->stop(now_);
                return acknowledged;
            }
            master_->stop(now_);
        }
        return false;
    }

    // The combined transfer of a read: word address, repeated start, count bytes.
    Bytes read(std::uint8_t cell, std::size_t count) {
        Bytes bytes;
        if (master_->start(kWrite, now_) && master_->send(cell, now_) &&
            master_->start(kRead, now_)) {
            for (std::size_t k = 0; k < count; ++k) {
                bytes.push_back(master_->receive(k + 1 < count, now_));
            }
        }
        master_->stop(now_);
        return bytes;
    }

    testing::ScratchFolder folder_;
    fs::path cells_ = folder_ / "cells.bin";
    std::unique_ptr<StoredChip> chip_;
    std::optional<Master> master_;
    std::chrono::nanoseconds now_{0};
};

TEST_F(StoredChipTest, ByteWritesPolledThroughTheirWriteCyclesReadBackInOneCombinedTransfer) {
    open();
    Bytes written(kCellCount);
    for (std::size_t k = 0; k < kCellCount; ++k) {
        written[k] = static_cast<std::uint8_t>(k * 37 + 5);
        const auto began = now_;
        ASSERT_TRUE(write(static_cast<std::uint8_t>(k), written[k])) << k;
        // Every write after the first waited out its predecessor's cycle of 5 ms.
        EXPECT_EQ(now_ - began, k == 0 ? 0ms : kDefaultWriteCycle) << k;
    }
    now_ += kDefaultWriteCycle;
    EXPECT_EQ(read(0, kCellCount), written);
    // The counter went on from the read's end and rolled over: cells 0 and 1 again.
    ASSERT_TRUE(master_->start(kRead, now_));
    EXPECT_EQ(master_->receive(true, now_), written[0]);
    EXPECT_EQ(master_->receive(false, now_), written[1]);
    master_->stop(now_);
    close();
    EXPECT_EQ(contents(cells_), written);
}

// A stand-in on real time keeps its file work out of the run; either way the file holds
// every finished cycle once the run has ended.
TEST_F(StoredChipTest, FinishedWriteCyclesAreStoredAtOnceOrWhenTheRunEnds) {
    for (const bool each_cycle : {true, false}) {
        fs::remove(cells_);
        now_ = {};
        open({.store_each_cycle = each_cycle});
        ASSERT_TRUE(write(0x05, 0x77));
        ASSERT_TRUE(write(0x06, 0x78)); // polled until the first cycle had ended
        EXPECT_EQ(fs::exists(cells_), each_cycle);
        if (each_cycle) {
            EXPECT_EQ(contents(cells_).at(0x05), 0x77);
        }
        close();
        const Bytes stored = contents(cells_);
        ASSERT_EQ(stored.size(), kCellCount) << each_cycle;
        EXPECT_EQ(stored[0x05], 0x77) << each_cycle;
        EXPECT_EQ(stored[0x06], 0x78) << each_cycle << ": the cycle under way at the end";
    }
}

TEST_F(StoredChipTest, OnlyAPresentChipAnswersItsOwnAddress) {
    const struct {
        const char* name;
        ChipSettings settings;
        std::uint8_t control_byte;
        bool answered;
    } cases[] = {
        {"its address", {}, kWrite, true},
        {"its address, reading", {}, kRead, true},
        {"address 0x51", {}, 0xA2, false},
        {"address 0x57", {}, 0xAE, false},
        {"no chip", {.absent = true}, kWrite, false},
        {"a chip that dropped off", {.fail_after = 0}, kWrite, false},
    };
    for (const auto& c : cases) {
        open(c.settings);
        EXPECT_EQ(master_->start(c.control_byte, now_), c.answered) << c.name;
        // Nobody drives SDA for a master that reads from no one.
        if (!c.answered) {
            EXPECT_EQ(master_->receive(false, now_), 0xFF) << c.name;
        }
        master_->stop(now_);
        close();
    }
}

TEST_F(StoredChipTest, AWriteCycleUnderWayAtTheEndOfAnOpenKeepsTheChipBusyForTheNext) {
    constexpr auto kCycle = 400ms;
    const auto began = std::chrono::steady_clock::now();
    open({.write_cycle = kCycle});
    ASSERT_TRUE(write(0x10, 0x3C));
    now_ += 1ms;
    EXPECT_FALSE(master_->start(kWrite, now_)) << "a storing chip answered";
    master_->stop(now_);
    close();
    EXPECT_EQ(contents(cells_).at(0x10), 0x3C) << "the cell is stored when the open ends";

    now_ = {};
    open();
    ASSERT_LT(std::chrono::steady_clock::now() - began, kCycle) << "too slow to show it";
    EXPECT_FALSE(master_->start(kWrite, now_)) << "the next open found the chip idle";
    master_->stop(now_);
    close();

    std::this_thread::sleep_until(began + kCycle);
    open();
    EXPECT_EQ(read(0x10, 1), Bytes{0x3C});
}

} // namespace
} // namespace q7352::sim
