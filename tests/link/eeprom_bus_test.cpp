// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/eeprom_bus.h"
#include "testbed/child_process.h"
#include "tests/link/access_log_port.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace q7352 {
namespace {

namespace fs = std::filesystem;
using testing::AccessLogPort;
using testing::bit_cells;
using testing::kCountTime;

// The bit-banged bus on a recording port, which stays readable beside it.
struct RecordedBus {
    explicit RecordedBus(std::vector<std::uint8_t> statuses) {
        auto owned = std::make_unique<AccessLogPort>(std::move(statuses));
        // The address is taken before ownership moves into the bus. The port then lives exactly as
        // long as the bus, so port must not be used once bus is gone.
        port = owned.get();
        bus = bitbang_bus({std::move(owned), {}}).bus;
    }
    AccessLogPort* port;
    std::unique_ptr<EepromBus> bus;
};

// c04 raises the clock and c00 lowers it. Data falling while the clock is high is the I²C start
// condition, and data rising then, as in kStop, is the stop.
const std::string kStart = "d80. c04. d00. c00.";
// The ninth clock after a byte, with data let go. No "s" appears in it: this acknowledge is
// clocked but not looked at.
const std::string kAckClock = "d80. c04. c00.";
const std::string kStop = "d00. c04. d80. c00. d00.";
const std::string kIdle = "d80. c04.";

TEST(BitbangBus, AWriteGivesUpOnTheFirstPollBegunAfterTheBoundAndLeavesTheStopToRelease) {
    RecordedBus recorded({0xFF}); // SDA never pulled low: no chip answers
    EXPECT_FALSE(recorded.bus->write_byte(5, 0x12));

    // Each attempt takes 30 writes of one busdelay each, 150 µs: the 135th, begun at
    // 20.1 ms, is the first one begun at or after 20 ms, and nothing follows its poll.
    ASSERT_EQ(kAckPollBound, std::chrono::milliseconds(20));
    ASSERT_EQ(kCountTime, std::chrono::nanoseconds(50));
    // Bit 7 carries the data, so the eight cells spell 10100000, the control byte 0xA0. With 4
    // writes for the start, 24 for the cells and 2 before the status read, an attempt makes 30.
    const std::string attempt =
        kStart + " " + bit_cells({0x80, 0, 0x80, 0, 0, 0, 0, 0}) + " d80. c04. s";
    std::string polls = attempt;
    // One attempt is there already, so 134 more make 135. The 134th begins at 133 * 150 µs = 19.95
    // ms, still inside the bound.
    for (int k = 1; k < 135; ++k) {
        polls += " " + attempt;
    }
    EXPECT_EQ(recorded.port->log(), polls);

    // The tool tells of the silent chip first; then release stops and idles the bus.
    recorded.bus->release();
    EXPECT_EQ(recorded.port->log(), polls + " " + kStop + " " + kIdle);
}

TEST(BitbangBus, AnAcknowledgedWriteSendsCellAndByteShiftedAndReleaseOnlyIdles) {
    // 0xBF differs from 0xFF in bit 6 alone, the one that shows SDA.
    RecordedBus recorded({0xBF}); // SDA low: every poll acknowledged
    ASSERT_TRUE(recorded.bus->write_byte(5, 0x81));
    // The stop's last delay runs on into the write-cycle wait: 10100 counts.
    const std::string written =
        kStart + " " + bit_cells({0x80, 0, 0x80, 0, 0, 0, 0, 0}) + " d80. c04. s c00. " +
        bit_cells({0x05, 0x0A, 0x14, 0x28, 0x50, 0xA0, 0x40, 0x80}) + " " + kAckClock + " " +
        bit_cells({0x81, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}) + " " + kAckClock + " " +
        "d00. c04. d80. c00. d00 #10100";
    // Each value is the byte shifted one place further, and its bit 7 is what counts. For cell 5,
    // 0x05 to 0x50 give five zeros, then 0xA0 gives 1, 0x40 gives 0 and 0x80 gives 1: 00000101.
    EXPECT_EQ(recorded.port->log(), written);
    // This is the bus's own release, not that of the unique_ptr, so the bus stays owned and its
    // port can still be read.
    recorded.bus->release();
    EXPECT_EQ(recorded.port->log(), written + " " + kIdle);
}

TEST(BitbangBus, AReadKeepsTheFirst128Of129BytesAndReleaseOnlyIdles) {
    // The status reads carry byte k in bits, most significant first, on bit 6 only.
    std::vector<std::uint8_t> statuses;
    for (unsigned k = 0; k <= 128; ++k) {
        // The 129th byte is clocked in but must not show up in the image.
        const unsigned byte = k == 128 ? 0x00 : (k * 37 + 11) & 0xFF;
        for (int bit = 7; bit >= 0; --bit) {
            // 0xC7 and 0x87 differ in bit 6 only, so a reader that looked at another bit would see
            // the same value throughout.
            statuses.push_back((byte >> bit & 1) ? 0xC7 : 0x87);
        }
    }
    // The statuses hold data bits and nothing else: a single status read spent on an acknowledge
    // would shift all the bytes after it by one bit.
    RecordedBus recorded(statuses);
    const CellsRead read = recorded.bus->read_from_start();
    EXPECT_FALSE(read.broken_at);
    const EepromImage& image = read.image;
    for (unsigned k = 0; k < image.size(); ++k) {
        EXPECT_EQ(image[k], (k * 37 + 11) & 0xFF) << k;
    }
    const std::string log = recorded.port->log();
    EXPECT_TRUE(log.ends_with("c00. d00. c00. c04. c00. d80. " + kStop)) << log;
    recorded.bus->release();
    EXPECT_EQ(recorded.port->log(), log + " " + kIdle);
}

TEST(BitbangBus, APortThatCouldNotBeOpenedGivesItsReasonAndBusyFlag) {
    // Both values are tried, since the flag has to be handed on as given and not worked out from
    // the missing port.
    for (const bool busy : {false, true}) {
        const OpenedBus opened = bitbang_bus({nullptr, "port x: the reason", busy});
        EXPECT_EQ(opened.bus, nullptr);
        EXPECT_EQ(opened.error, "port x: the reason");
        EXPECT_EQ(opened.busy, busy);
    }
}

TEST(OpenBus, RefusesWithOneLineNamingTheSetting) {
    const testing::ScratchFolder folder;
    const std::string cells = (folder / "cells.bin").string();
    for (const std::string& setting :
         {std::string("lpt1"), "sim:" + cells + ",twr=fast", std::string("i2c:0,addr=0x99")}) {
        const OpenedBus opened = open_bus(setting);
        EXPECT_EQ(opened.bus, nullptr) << setting;
        EXPECT_FALSE(opened.busy) << setting;
        // Searching backwards from position 0 can match only there, so this asks whether the line
        // starts with the setting.
        EXPECT_EQ(opened.error.rfind("port " + setting + ": ", 0), 0u) << opened.error;
        EXPECT_EQ(opened.error.find('\n'), std::string::npos) << opened.error;
    }
    // The bad option is refused before the simulated switch makes its file.
    EXPECT_FALSE(fs::exists(cells));
}

TEST(OpenBus, WritesAndReadsTheSimulatedSwitchNamedInTheEnvironment) {
    const testing::ScratchFolder folder;
    ::setenv("Q7352_PORT", ("sim:" + (folder / "cells.bin").string() + ",twr=0").c_str(), 1);
    EepromImage written{};
    for (std::size_t k = 0; k < written.size(); ++k) {
        written[k] = static_cast<std::uint8_t>(k * 37 + 3);
    }
    {
        // The block ends the first bus before the second is opened, so what is read back must have
        // outlived the bus that wrote it.
        const OpenedBus opened = open_bus_from_environment();
        ASSERT_NE(opened.bus, nullptr) << opened.error;
        for (std::size_t k = 0; k < written.size(); ++k) {
            ASSERT_TRUE(opened.bus->write_byte(static_cast<std::uint8_t>(k), written[k])) << k;
        }
        opened.bus->release();
    }
    // The setting is needed only while the bus is being opened, so the variable can go before the
    // read.
    const OpenedBus opened = open_bus_from_environment();
    ::unsetenv("Q7352_PORT");
    ASSERT_NE(opened.bus, nullptr) << opened.error;
    EXPECT_EQ(opened.bus->read_from_start().image, written);
}

} // namespace
} // namespace q7352
