// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/bus.h"
#include "sim/eeprom.h"

#include <gtest/gtest.h>
#include <vector>

namespace q7352::sim {
namespace {

using namespace std::chrono_literals;

// Each cell holds its own number, so a byte read back tells which cell it came from, and an
// untouched cell is easy to recognise.
Cells counting_cells() {
    Cells cells;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        cells[i] = static_cast<std::uint8_t>(i);
    }
    return cells;
}

// The master's side of the wires in plain bus terms, on the board's open-drain SDA. Each
// level change takes 5 us.
class Master {
public:
    explicit Master(const Cells& cells = counting_cells(), bool write_protected = false,
                    std::chrono::nanoseconds busy_for = {})
        : wires(Eeprom(cells, kDefaultWriteCycle, write_protected, busy_for)), chip(*wires.chip()) {
    }

    // The level on the wire, not the one the master drives: it is low as soon as either side pulls
    // it low.
    bool line() const { return wires.sda(); }
    std::chrono::nanoseconds now() const { return now_; }

    // One line changes at a time, as the port's writes change them.
    void scl(bool level) { set(level, master_sda_); }
    void sda(bool level) { set(scl_, level); }
    // Repeats the same levels at a later time, which lets the chip see that a write cycle has
    // ended without any edge on the bus.
    void wait(std::chrono::nanoseconds time) {
        now_ += time;
        feed();
    }

    // SDA falling while SCL is high is the start. SDA is raised first, while SCL is still low in
    // mid-transfer; raised after SCL it would make a stop. The same steps therefore serve as a
    // repeated start.
    void start() {
        sda(true);
        scl(true);
        sda(false);
        scl(false);
    }
    // SDA rising while SCL is high is the stop. SCL must be low on entry, since pulling SDA low
    // with SCL high would be a start.
    void stop() {
        sda(false);
        scl(true);
        sda(true);
    }
    void clock() {
        scl(true);
        scl(false);
    }
    // True when the chip acknowledged.
    bool write(std::uint8_t byte) {
        // The highest bit goes first, and SDA changes only while SCL is low: 0xA0 goes out as 1,
        // 0, 1, 0 and four zeros.
        for (int bit = 7; bit >= 0; --bit) {
            sda((byte >> bit) & 1);
            clock();
        }
        // The master lets go of SDA for the ninth clock. After a byte that ends in a 0, such as
        // 0x3A, its own low level would otherwise pass for an acknowledge.
        sda(true);
        scl(true);
        const bool acknowledged = !line();
        scl(false);
        return acknowledged;
    }
    // Samples each bit while SCL is high, highest first. With nobody pulling SDA the result is
    // 0xFF, which the tests use as the sign of a silent chip.
    std::uint8_t read(bool acknowledge) {
        sda(true);
        std::uint8_t byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
            scl(true);
            byte = static_cast<std::uint8_t>(byte << 1 | (line() ? 1 : 0));
            scl(false);
        }
        sda(!acknowledge);
        clock();
        // Lets go of SDA after an acknowledge, so that the chip can drive the next byte's first
        // bit.
        sda(true);
        return byte;
    }
    // Start, control byte for writing, word address: true when all three were acknowledged.
    bool address(std::uint8_t cell) {
        start();
        // When the control byte is not acknowledged, the word address is not sent.
        return write(0xA0) && write(cell);
    }
    // Sets the address counter with a write that carries no data, then turns to reading by a
    // repeated start. Acknowledges are not checked, so a busy chip simply yields 0xFF bytes.
    std::vector<std::uint8_t> read_from(std::uint8_t cell, std::size_t count) {
        address(cell);
        start();
        write(0xA1);
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < count; ++i) {
            // Every byte but the last is acknowledged; the refusal makes the chip release SDA,
            // which the stop needs.
            bytes.push_back(read(i + 1 < count));
        }
        stop();
        return bytes;
    }

    // Must stay above chip, which is bound to the Eeprom inside it; members are initialised in the
    // order of their declaration.
    Bus wires;
    Eeprom& chip;

private:
    void set(bool scl, bool sda) {
        now_ += 5us;
        scl_ = scl;
        master_sda_ = sda;
        feed();
    }
    void feed() { wires.drive(scl_, master_sda_, now_); }

    // Both lines start high, an idle bus.
    bool scl_ = true;
    bool master_sda_ = true;
    std::chrono::nanoseconds now_{0};
};

TEST(Eeprom, StoresAWriteOnlyWhenItsCycleEndsAndIgnoresTheBusMeanwhile) {
    Master bus;
    ASSERT_TRUE(bus.address(0x05));
    ASSERT_TRUE(bus.write(0x3A));
    bus.stop();
    EXPECT_TRUE(bus.chip.writing());
    EXPECT_EQ(bus.chip.cells()[5], 0x05);
    // This transfer is left without a stop; the start inside read_from below begins anew.
    bus.start();
    EXPECT_FALSE(bus.write(0xA0)) << "acknowledged while storing";
    bus.wait(kDefaultWriteCycle);
    EXPECT_FALSE(bus.chip.writing());
    EXPECT_EQ(bus.chip.cells()[5], 0x3A);
    EXPECT_EQ(bus.chip.completed_write_cycles(), 1u);
    EXPECT_EQ(bus.read_from(0x04, 3), (std::vector<std::uint8_t>{0x04, 0x3A, 0x06}));
}

// A page is 8 cells and only the low three bits of the address count on. From 0x0D five bytes go
// to 13, 14, 15 and then 8 and 9, which leaves the counter at 10. Ten bytes from 0x20 overwrite
// the first two, so those cells hold 9 and 10.
TEST(Eeprom, PageWritesWrapInsideTheirPage) {
    const struct {
        std::uint8_t first;
        std::vector<std::uint8_t> bytes;
        std::vector<std::pair<std::size_t, std::uint8_t>> expected; // cell, value
        std::uint8_t next; // where the address counter stands afterwards
    } cases[] = {
        {0x0D,
         {0xD0, 0xE0, 0xF0, 0x80, 0x90},
         {{13, 0xD0}, {14, 0xE0}, {15, 0xF0}, {8, 0x80}, {9, 0x90}, {10, 10}, {12, 12}, {16, 16}},
         10},
        {0x20,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {{0x20, 9}, {0x21, 10}, {0x22, 3}, {0x27, 8}, {0x28, 0x28}, {0x1F, 0x1F}},
         0x22},
        {0x7F, {0x55, 0x66}, {{0x7F, 0x55}, {0x78, 0x66}, {0x00, 0x00}}, 0x79},
        {0x85, {0x55}, {{5, 0x55}, {0x45, 0x45}}, 6}, // the word address's top bit is unused
    };
    for (const auto& c : cases) {
        Master bus;
        ASSERT_TRUE(bus.address(c.first));
        for (const auto byte : c.bytes) {
            EXPECT_TRUE(bus.write(byte));
        }
        bus.stop();
        bus.wait(kDefaultWriteCycle);
        for (const auto& [cell, value] : c.expected) {
            EXPECT_EQ(bus.chip.cells()[cell], value) << int(c.first) << " cell " << cell;
        }
        EXPECT_EQ(bus.chip.completed_write_cycles(), 1u);
        // A read without a word address starts at the counter, which makes its position visible.
        bus.start();
        ASSERT_TRUE(bus.write(0xA1));
        EXPECT_EQ(bus.read(false), bus.chip.cells()[c.next]) << int(c.first);
        bus.stop();
    }
}

// Reads wrap at the end of the memory, not of a page. Four bytes from 126 end with cell 1, so the
// next read starts at 2.
TEST(Eeprom, SequentialReadsRollOverFromTheLastCellAndCurrentAddressReadsGoOn) {
    Master bus;
    EXPECT_EQ(bus.read_from(126, 4), (std::vector<std::uint8_t>{126, 127, 0, 1}));
    bus.start();
    ASSERT_TRUE(bus.write(0xA1));
    EXPECT_EQ(bus.read(false), 2);
    bus.stop();
}

TEST(Eeprom, WritesWithoutDataOrCutShortByAStartStoreNothing) {
    Master dummy;
    ASSERT_TRUE(dummy.address(0x30));
    dummy.stop();
    EXPECT_FALSE(dummy.chip.writing());

    Master restarted;
    ASSERT_TRUE(restarted.address(0x30));
    ASSERT_TRUE(restarted.write(0x99));
    restarted.start();
    // A stop straight after the new start must not store the byte sent before it either.
    restarted.stop();
    restarted.wait(kDefaultWriteCycle);
    EXPECT_EQ(restarted.chip.completed_write_cycles(), 0u);
    EXPECT_EQ(restarted.chip.cells()[0x30], 0x30);
}

TEST(Eeprom, AnswersOnlyItsOwnAddress) {
    for (const std::uint8_t control : {0xA2, 0xAE, 0xB0, 0x20, 0x00, 0xFF}) {
        Master bus;
        bus.start();
        EXPECT_FALSE(bus.write(control)) << int(control);
        // Clocks a byte after the refusal: a chip that took the address for its own could pull
        // some bit low.
        EXPECT_EQ(bus.read(false), 0xFF) << "the chip drove the line for " << int(control);
    }
}

TEST(Eeprom, StopsSendingAtTheMastersNotAcknowledge) {
    Master bus(Cells{}); // all cells 0x00: the chip pulls SDA for every data bit
    bus.address(0);
    bus.start();
    ASSERT_TRUE(bus.write(0xA1));
    EXPECT_EQ(bus.read(false), 0x00);
    // Goes on clocking with no start or stop in between, so only the refused acknowledge can have
    // silenced the chip.
    EXPECT_EQ(bus.read(true), 0xFF) << "the chip went on sending after not-acknowledge";
}

TEST(Eeprom, AStopThatTheChipHoldsLowDoesNotHappen) {
    Cells cells = counting_cells();
    cells[1] = 0x40; // bits 0, 1, 0, ...
    Master bus(cells);
    bus.address(0);
    bus.start();
    ASSERT_TRUE(bus.write(0xA1));
    EXPECT_EQ(bus.read(true), 0x00);
    // The chip now drives bit 7 of cell 1, a 0: the master's stop leaves SDA low.
    bus.stop();
    // SDA never rose while SCL was high, so there was no stop and the chip keeps its place in the
    // byte.
    EXPECT_FALSE(bus.line());
    bus.scl(false);
    EXPECT_TRUE(bus.line()) << "bit 6 of cell 1";
    bus.clock();
    // Had the chip taken the stop, it would have let go and the line would be high here.
    EXPECT_FALSE(bus.line()) << "bit 5 of cell 1: the chip must still be sending";
}

TEST(Eeprom, FinishEndsAWriteCycleUnderWay) {
    Master bus;
    ASSERT_TRUE(bus.address(0x7F));
    ASSERT_TRUE(bus.write(0x01));
    bus.stop();
    // No time passes on the bus, yet the byte is stored and the cycle counted as completed.
    bus.chip.finish();
    EXPECT_FALSE(bus.chip.writing());
    EXPECT_EQ(bus.chip.cells()[0x7F], 0x01);
    EXPECT_EQ(bus.chip.completed_write_cycles(), 1u);
}

TEST(Eeprom, WithWpHighAcknowledgesAWriteAndStoresNothing) {
    Master bus(counting_cells(), true);
    ASSERT_TRUE(bus.address(0x05));
    EXPECT_TRUE(bus.write(0x3A));
    EXPECT_TRUE(bus.write(0x3B));
    bus.stop();
    EXPECT_FALSE(bus.chip.writing());
    bus.start();
    // A chip in a write cycle would leave this unacknowledged, so the acknowledge shows that none
    // began.
    EXPECT_TRUE(bus.write(0xA0)) << "busy after a write it did not program";
    bus.stop();
    bus.wait(kDefaultWriteCycle);
    EXPECT_EQ(bus.chip.completed_write_cycles(), 0u);
    EXPECT_EQ(bus.chip.cells(), counting_cells());
    EXPECT_EQ(bus.read_from(0x05, 2), (std::vector<std::uint8_t>{0x05, 0x06}));
}

// Powered up while a cycle begun before still runs: deaf to the bus for the rest of it,
// so a read then gets ff; afterwards it answers, and the carried cycle is not its own.
TEST(Eeprom, ACycleCarriedOverKeepsTheChipBusyForWhatIsLeftOfIt) {
    const auto left = 3ms;
    Master bus(counting_cells(), false, left);
    EXPECT_TRUE(bus.chip.writing());
    // The carried cycle runs from time zero, so 3 ms less 1 ms leaves 2 ms.
    EXPECT_EQ(bus.chip.write_cycle_left(1ms), 2ms);
    // This read makes 107 level changes, 535 us in all, and so ends well within the 3 ms.
    EXPECT_EQ(bus.read_from(0x10, 2), (std::vector<std::uint8_t>{0xFF, 0xFF}));
    bus.wait(left);
    EXPECT_EQ(bus.read_from(0x10, 2), (std::vector<std::uint8_t>{0x10, 0x11}));
    EXPECT_FALSE(bus.chip.writing());
    // The same question gave 2 ms before; once the cycle has ended, the answer is zero even for an
    // earlier time.
    EXPECT_EQ(bus.chip.write_cycle_left(1ms), 0ms);
    EXPECT_EQ(bus.chip.completed_write_cycles(), 0u);
    EXPECT_EQ(bus.chip.cells(), counting_cells());
}

TEST(Eeprom, TellsHowLongItsOwnCycleStillRuns) {
    Master bus;
    ASSERT_TRUE(bus.address(0x7F));
    ASSERT_TRUE(bus.write(0x01));
    EXPECT_EQ(bus.chip.write_cycle_left(0ms), 0ms) << "no cycle before the stop";
    bus.stop();
    // The cycle begins with the stop's last level change, which is the master's current time. The
    // later times below are only asked about; the bus does not move on to them.
    EXPECT_EQ(bus.chip.write_cycle_left(bus.now()), kDefaultWriteCycle);
    EXPECT_EQ(bus.chip.write_cycle_left(bus.now() + 1ms), kDefaultWriteCycle - 1ms);
    EXPECT_EQ(bus.chip.write_cycle_left(bus.now() + kDefaultWriteCycle), 0ms);
}

TEST(Bus, SdaFollowsThePcAloneWithoutAChipOrWithItsCableOut) {
    // The chip acknowledges its address by pulling SDA: with it attached the line reads
    // low; with no chip, or with it detached before the acknowledge, the line stays high.
    enum class Chip { Attached, Absent, Detached };
    const struct {
        const char* name;
        Chip chip;
        bool acknowledged;
    } cases[] = {
        {"attached", Chip::Attached, true},
        {"absent", Chip::Absent, false},
        {"detached", Chip::Detached, false},
    };
    for (const auto& c : cases) {
        Bus bus(c.chip == Chip::Absent
                    ? std::nullopt
                    : std::optional<Eeprom>(std::in_place, counting_cells(), kDefaultWriteCycle));
        std::chrono::nanoseconds now{0};
        const auto drive = [&](bool scl, bool sda) { bus.drive(scl, sda, now += 5us); };
        drive(true, false); // start
        drive(false, false);
        // Each level is set while SCL is low and held through the high phase, so no bit looks like
        // a start or stop.
        for (int bit = 7; bit >= 0; --bit) {
            const bool level = (kDeviceAddress >> bit) & 1;
            drive(false, level);
            drive(true, level);
            drive(false, level);
        }
        // The cable comes out after the eighth clock has fallen, when the chip has already seen
        // its whole address.
        if (c.chip == Chip::Detached) {
            bus.detach();
        }
        drive(false, true); // the PC lets SDA go for the acknowledge
        EXPECT_EQ(bus.sda(), !c.acknowledged) << c.name;
        drive(true, true);
        EXPECT_EQ(bus.sda(), !c.acknowledged) << c.name;
        EXPECT_TRUE(bus.scl()) << c.name;
        drive(false, false);
        EXPECT_FALSE(bus.sda()) << c.name << ": the PC pulls SDA low";
    }
}

} // namespace
} // namespace q7352::sim
