// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/link.h"
#include "link/port.h"
#include "testbed/child_process.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace q7352 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the simulated switch through Link as a program would, then checks the cell file, the lock
// and the trace it leaves on disk. A port holds its cell file while it lives, so tests put each
// run in its own block and look at the files after the port is gone, except where the moment of
// storing is the point. Waiting is measured by port.elapsed(), apart from the one test that spans
// several runs and needs the wall clock. A file that is missing reads as empty here, so callers
// check the size before they index.
std::vector<std::uint8_t> contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SimPortTest : public ::testing::Test {
protected:
    // The options are appended to the path as they stand, so a non-empty string must begin with a
    // comma. A failed open is reported here and a null port returned, since ASSERT cannot be used
    // in a function that returns a value.
    std::unique_ptr<Port> open(const std::string& options = "") {
        OpenedPort opened = open_sim_port(cells_.string() + options);
        EXPECT_NE(opened.port, nullptr) << opened.error;
        return std::move(opened.port);
    }

    // Polls the control byte until the chip answers or bound has passed; true if it did.
    static bool address(Link& link, Port& port, std::chrono::nanoseconds bound = 20ms) {
        const auto since = port.elapsed();
        // At least one poll is made whatever the bound. After a refused poll SCL is still high, so
        // the next busstart makes a proper start without a stop between.
        do {
            link.busstart();
            link.sendbyte(0xA0, SendForm::Fixed);
            if (link.ackpoll()) {
                return true;
            }
        } while (port.elapsed() - since < bound);
        // No stop has been sent at this point; that is left to the caller.
        return false;
    }

    // Stores one byte: control byte, word address, data, stop. True tells only that the control
    // byte was acknowledged, for ackclock does not report the later answers. The write cycle
    // begins at the stop and is not waited for; the next call's polling waits it out.
    static bool write_cell(Link& link, Port& port, std::uint8_t cell, std::uint8_t value) {
        if (!address(link, port)) {
            link.busstop();
            return false;
        }
        link.sendbyte(cell, SendForm::Shifted);
        link.ackclock();
        link.sendbyte(value, SendForm::Shifted);
        link.ackclock();
        link.busstop();
        return true;
    }

    testing::ScratchFolder folder_;
    // Built from folder_, so it must be declared after it. The path is only named here; no file
    // exists until a test or the chip makes one.
    fs::path cells_ = folder_ / "cells.bin";
};

TEST_F(SimPortTest, StatusShowsSdaOnBitSixAndAFixedPatternElsewhere) {
    // With no chip on the bus nothing else pulls SDA low, so the status shows just what was
    // written.
    const auto port = open(",absent");
    port->portwrite(kDataRegister, 0x80);
    const std::uint8_t high = port->portread(kStatusRegister);
    port->portwrite(kDataRegister, 0x00);
    const std::uint8_t low = port->portread(kStatusRegister);
    EXPECT_EQ(high & 0x40, 0x40);
    EXPECT_EQ(low & 0x40, 0x00);
    EXPECT_EQ(high & ~0x40, low & ~0x40);
    // Bit 6 is low here, so a value other than zero proves that other bits are set; code that
    // forgets to mask them would misread the line.
    EXPECT_NE(low, 0x00);
}

// 0xA0 and 0xA1 address the chip for writing and reading. 0xA2 differs in a select bit, and 0x50
// is 0xA0 without its shift by one. With fail-after=0 the chip is gone before the first byte. One
// poll is enough, as a fresh chip has no write cycle to finish.
TEST_F(SimPortTest, OnlyAPresentChipAcknowledgesItsOwnAddress) {
    const struct {
        const char* options;
        std::uint8_t control;
        bool acknowledged;
    } cases[] = {
        {"", 0xA0, true},  {"", 0xA1, true},         {"", 0xA2, false},
        {"", 0x50, false}, {",absent", 0xA0, false}, {",fail-after=0", 0xA0, false},
    };
    for (const auto& c : cases) {
        const auto port = open(c.options);
        Link link(*port);
        link.busstart();
        link.sendbyte(c.control, SendForm::Fixed);
        EXPECT_EQ(link.ackpoll(), c.acknowledged) << c.options << " " << int(c.control);
    }
}

TEST_F(SimPortTest, ABlankChipCreatesItsFileAtTheFirstStoredByte) {
    {
        const auto port = open();
        Link link(*port);
        ASSERT_TRUE(address(link, *port));
        link.busstop();
    }
    // Addressing the chip and stopping stores nothing, so neither the bus traffic nor closing the
    // port makes a file.
    EXPECT_FALSE(fs::exists(cells_));
    {
        const auto port = open();
        Link link(*port);
        ASSERT_TRUE(write_cell(link, *port, 0x05, 0x3A));
    }
    // One stored byte writes out all 128 cells, the untouched ones as 0xFF.
    std::vector<std::uint8_t> expected(128, 0xFF);
    expected[5] = 0x3A;
    EXPECT_EQ(contents(cells_), expected);
    EXPECT_FALSE(fs::exists(cells_.string() + ".new"));
}

TEST_F(SimPortTest, EachWriteCycleReplacesTheFileAsItEnds) {
    const auto port = open();
    Link link(*port);
    ASSERT_TRUE(write_cell(link, *port, 0x00, 0x11));
    EXPECT_FALSE(fs::exists(cells_)) << "stored before its write cycle ended";
    // The polling in this second write lasts until the first cycle ends, which puts cell 0 in the
    // file. The second cycle is still running when the file is read, so cell 1 is still 0xFF
    // there.
    ASSERT_TRUE(write_cell(link, *port, 0x01, 0x22));
    const auto stored = contents(cells_);
    ASSERT_EQ(stored.size(), 128u);
    EXPECT_EQ(stored[0], 0x11);
    EXPECT_EQ(stored[1], 0xFF);
}

TEST_F(SimPortTest, AcknowledgePollingFollowsTheWriteCycleTime) {
    // The longest time, 12 ms, has to stay under the 20 ms bound of address(), or the poll would
    // give up before the chip is ready.
    for (const int ms : {0, 5, 12}) {
        const auto port = open(",twr=" + std::to_string(ms));
        Link link(*port);
        ASSERT_TRUE(write_cell(link, *port, 0x10, 0x00));
        const auto stopped = port->elapsed();
        ASSERT_TRUE(address(link, *port));
        const auto waited = port->elapsed() - stopped;
        EXPECT_GE(waited, std::chrono::milliseconds(ms));
        // The 500 us leave room for the polling itself; with twr=0 they must cover one whole
        // answered poll.
        EXPECT_LT(waited, std::chrono::milliseconds(ms) + 500us) << ms;
    }
}

TEST_F(SimPortTest, FailAfterDropsTheChipOffTheBus) {
    {
        const auto port = open(",fail-after=2");
        Link link(*port);
        EXPECT_TRUE(write_cell(link, *port, 0, 0xA0));
        EXPECT_TRUE(write_cell(link, *port, 1, 0xA1));
        // After two stored bytes the third control byte gets no answer. address() polls for its
        // full 20 ms, and write_cell stops the bus without sending the cell or its value.
        EXPECT_FALSE(write_cell(link, *port, 2, 0xA2));
    }
    const auto stored = contents(cells_);
    ASSERT_EQ(stored.size(), 128u);
    EXPECT_EQ(stored[0], 0xA0);
    EXPECT_EQ(stored[1], 0xA1);
    EXPECT_EQ(stored[2], 0xFF);
}

// What a reader gets from cell 0 on: start, control byte, word address 0, repeated start,
// control byte for reading, then count bytes, none of the chip's answers looked at.
std::vector<std::uint8_t> read_cells(Link& link, std::size_t count) {
    link.busstart();
    link.sendbyte(0xA0, SendForm::Fixed);
    link.ackclock();
    link.sendbyte(0x00, SendForm::Fixed);
    link.ackclock();
    // The repeated start turns the transfer round to reading while the chip keeps the word address
    // just sent.
    link.busrestart();
    link.sendbyte(0xA1, SendForm::Fixed);
    link.ackclock();
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.push_back(link.recvbyte());
        // The acknowledge asks for the next byte. It also lowers SCL, which recvbyte leaves high,
        // and lets go of SDA so that the chip can drive it.
        link.masterack();
    }
    link.busstop();
    return bytes;
}

// A run that ends within its last write cycle leaves the chip programming: the cell is in
// the file at once, but the next run, started before the cycle's end, is not answered
// and reads ff, as from a real chip; one started after the end finds the chip idle.
TEST_F(SimPortTest, AWriteCycleUnderWayGoesOnAfterTheRun) {
    constexpr auto kCycle = 400ms;
    // Taken before the write, so less than 400 ms since then means that the cycle must still be
    // running.
    const auto began = std::chrono::steady_clock::now();
    {
        const auto port = open(",twr=" + std::to_string(kCycle.count()));
        Link link(*port);
        ASSERT_TRUE(write_cell(link, *port, 0x00, 0x3C));
    }
    const auto stored = contents(cells_);
    // Closing the port in mid-cycle stores the byte at once, whereas an open port stores it only
    // as the cycle ends.
    ASSERT_EQ(stored.size(), 128u);
    EXPECT_EQ(stored[0], 0x3C);
    {
        // Opened without twr, so the time still to wait can only come from what the earlier run
        // left behind.
        const auto port = open();
        Link link(*port);
        ASSERT_LT(std::chrono::steady_clock::now() - began, kCycle) << "too slow to show it";
        EXPECT_FALSE(address(link, *port)) << "a busy chip acknowledged";
        link.busstop();
        EXPECT_EQ(read_cells(link, 2), (std::vector<std::uint8_t>{0xFF, 0xFF}));
    }
    // Sleeps to a fixed moment rather than for a fixed time, so what the steps above took is not
    // added.
    std::this_thread::sleep_until(began + kCycle);
    {
        const auto port = open();
        Link link(*port);
        EXPECT_EQ(read_cells(link, 2), (std::vector<std::uint8_t>{0x3C, 0xFF}));
    }
    // Whatever keeps the end of the cycle between runs must not lengthen the cell file.
    EXPECT_EQ(contents(cells_).size(), 128u);
}

// WP held high: every byte of a write is acknowledged, none is stored, and the chip is
// never busy; the next poll is answered at once.
TEST_F(SimPortTest, AWriteProtectedChipAcknowledgesWritesAndStoresNothing) {
    for (const bool file_before : {false, true}) {
        // The second turn starts from a file full of 0x5A, the first from none, so both a changed
        // file and a newly made one would show.
        fs::remove(cells_);
        const std::vector<std::uint8_t> before(128, 0x5A);
        if (file_before) {
            std::ofstream(cells_, std::ios::binary)
                .write(reinterpret_cast<const char*>(before.data()), 128);
        }
        {
            const auto port = open(",wp");
            Link link(*port);
            ASSERT_TRUE(address(link, *port));
            link.sendbyte(0x07, SendForm::Shifted);
            // ackpoll stands in for ackclock here because the answer itself is being checked.
            EXPECT_TRUE(link.ackpoll()) << "word address";
            link.sendbyte(0x99, SendForm::Shifted);
            EXPECT_TRUE(link.ackpoll()) << "data byte";
            link.busstop();
            const auto stopped = port->elapsed();
            ASSERT_TRUE(address(link, *port));
            EXPECT_LT(port->elapsed() - stopped, 1ms);
            link.busstop();
            // This reads cell 0, while the write was aimed at cell 7; that cell 7 kept its value
            // is shown by the comparison of the whole file below.
            EXPECT_EQ(read_cells(link, 1)[0], file_before ? 0x5A : 0xFF);
        }
        EXPECT_EQ(fs::exists(cells_), file_before);
        if (file_before) {
            EXPECT_EQ(contents(cells_), before);
        }
    }
}

TEST_F(SimPortTest, OneRunAtATimeHoldsTheFile) {
    auto first = open();
    // Calls open_sim_port directly, since open() would count the expected refusal as a failure.
    const OpenedPort second = open_sim_port(cells_.string());
    EXPECT_EQ(second.port, nullptr);
    EXPECT_NE(second.error.find("in use"), std::string::npos) << second.error;
    EXPECT_TRUE(second.busy) << "a port held by another run is busy";
    // Letting go of the port frees the file for the next open.
    first.reset();
    EXPECT_NE(open_sim_port(cells_.string()).port, nullptr);
}

TEST_F(SimPortTest, ARefusedOpenTouchesNoFile) {
    const auto lock = fs::path(cells_.string() + ".lock");
    const auto trace = folder_ / "no-such-folder" / "t.vcd";
    // Gives back a maker that runs later, inside the loop. The size is copied into it because the
    // parameter is gone by then.
    const auto sized = [&](std::size_t size) {
        return [this, size] { std::ofstream(cells_, std::ios::binary) << std::string(size, 'x'); };
    };
    const struct {
        const char* name;
        std::function<void()> make;
        std::string options;
        const char* reason;
    } cases[] = {
        {"empty file", sized(0), "", "not a file of 128 cells"},
        {"file of 127 bytes", sized(127), "", "not a file of 128 cells"},
        {"file of 129 bytes", sized(129), "", "not a file of 128 cells"},
        // Opened as a file, the FIFO would hold the open up until someone wrote into it.
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(cells_.c_str(), 0666), 0); }, "",
         "not a file of 128 cells"},
        {"folder", [&] { fs::create_directory(cells_); }, "", "not a file of 128 cells"},
        {"link to a device", [&] { fs::create_symlink("/dev/zero", cells_); }, "",
         "not a file of 128 cells"},
        {"trace that cannot be made", [] {}, ",trace=" + trace.string(), "cannot write the trace"},
        {"unknown option", [] {}, ",fast", "unknown option"},
        {"an option twice", [] {}, ",twr=5,wp,twr=6", "twr= given twice"},
        {"a flag twice", [] {}, ",wp,wp", "wp given twice"},
    };
    for (const auto& c : cases) {
        // A lock file that was there before stays; one the refused open made goes again.
        for (const bool locked_before : {false, true}) {
            // Clears what the last pass made. Removing a link takes the link itself, not /dev/zero
            // behind it.
            fs::remove(lock);
            fs::remove(cells_);
            c.make();
            // Looks at the link and not at its target, so a link that was replaced or followed
            // would show. Where the case makes nothing, the type is not_found and must stay so.
            const fs::file_type made = fs::symlink_status(cells_).type();
            // Only an ordinary file has a size to ask for; for a FIFO or folder the call would
            // throw.
            const auto size = made == fs::file_type::regular ? fs::file_size(cells_) : 0;
            if (locked_before) {
                std::ofstream{lock};
            }
            const OpenedPort opened = open_sim_port(cells_.string() + c.options);
            EXPECT_EQ(opened.port, nullptr) << c.name;
            EXPECT_NE(opened.error.find(c.reason), std::string::npos) << opened.error;
            // busy is kept for a port that another run holds; these refusals would not pass with
            // waiting.
            EXPECT_FALSE(opened.busy) << c.name;
            EXPECT_EQ(fs::symlink_status(cells_).type(), made) << c.name;
            if (made == fs::file_type::regular) {
                EXPECT_EQ(fs::file_size(cells_), size) << c.name;
            }
            EXPECT_EQ(fs::exists(lock), locked_before) << c.name;
        }
    }
    // The last pass had a lock file beforehand and its case made no cell file, so exactly one
    // entry may remain in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 1)
        << "anything but the lock file that the last case made before";
}

// The port is closed before the trace is read, so that the text is complete. SDA falls at 13000:
// two writes with their delays take 2 x 6000 ns, and the write that lowers SDA takes 1000 more.
// The # straight after the change means that SCL does not move at the same instant.
TEST_F(SimPortTest, TraceNamesBothLinesOnANanosecondAxis) {
    const auto trace = folder_ / "t.vcd";
    {
        const auto port = open(",trace=" + trace.string());
        Link link(*port);
        link.busstart();
        link.busstop();
    }
    std::ifstream in(trace);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("$timescale 1 ns $end"), std::string::npos);
    EXPECT_NE(text.find("$var wire 1 ! SCL $end"), std::string::npos);
    EXPECT_NE(text.find("$var wire 1 \" SDA $end"), std::string::npos);
    // busstart's SDA fall comes after two writes and two delays: 2 x (1 us + 100 x 50 ns).
    EXPECT_NE(text.find("#13000\n0\"\n#"), std::string::npos) << text;
}

// A run that only opens the port and lets go, as vlanctl port does, leaves an earlier
// trace as it was; the first access replaces it.
TEST_F(SimPortTest, ATraceIsReplacedOnlyOnceThePortIsUsed) {
    const auto trace = folder_ / "t.vcd";
    const std::string earlier = "an earlier run's trace, longer than this run's header\n";
    std::ofstream(trace) << earlier;
    // The port is destroyed at once, without a single register access.
    open(",trace=" + trace.string()).reset();
    EXPECT_EQ(contents(trace), std::vector<std::uint8_t>(earlier.begin(), earlier.end()));

    // One read of the status is enough to count as use. The temporary port lives to the end of the
    // statement, so the trace is closed before it is read.
    open(",trace=" + trace.string())->portread(kStatusRegister);
    const std::vector<std::uint8_t> text = contents(trace);
    const std::string replaced(text.begin(), text.end());
    // Searching backwards from position 0 can match only there, so this checks that the trace
    // begins with the new header.
    EXPECT_EQ(replaced.rfind("$timescale 1 ns $end\n", 0), 0u) << replaced;
    EXPECT_EQ(replaced.find("earlier"), std::string::npos) << replaced;
}

} // namespace
} // namespace q7352
