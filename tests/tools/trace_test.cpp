// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated switch's trace, decoded by sigrok's I2C decoder, shows the bytes the
// tools sent and the EEPROM returned.
#include "testbed/bus_trace.h"
#include "tool_fixture.h"

#include <numeric>

namespace q7352::testing {
namespace {

class TraceTest : public ToolTest {
protected:
    std::string trace_port(const std::string& options = "") const {
        return port(options + ",trace=" + trace_.string());
    }

    // The decoder's conditions, acknowledges and bytes, one a line, "Start" to "Stop".
    std::vector<std::string> decode() const {
        const DecodedTrace decoded = decode_trace(SIGROK_CLI, trace_, work_);
        EXPECT_EQ(decoded.status, 0) << decoded.err;
        return decoded.events;
    }

    std::filesystem::path trace_ = folder_ / "trace.vcd";
};

TEST_F(TraceTest, ARomdumpRunShowsOneSequentialReadFromCellZero) {
    Bytes cells = pattern(128, 77);
    // The reader acknowledges its 129th byte (cell 0 again) too, so the chip goes on to send
    // cell 1 and puts its top bit on SDA. Only a 1 there lets the stop show and the lines end
    // high: the switch's signature byte 0x99 has it, a zeroed or corrupt chip may not.
    cells[1] = 0x80;
    store(switch_, cells);
    ASSERT_EQ(romdump(trace_port()).status, 0);

    EXPECT_EQ(decode(), sequential_read(cells));
    EXPECT_EQ(final_levels(read_text(trace_)), (Levels{true, true}));
}

TEST_F(TraceTest, ARomburnRunShowsOneByteWriteACellAfterPolling) {
    const struct {
        const char* options;
        bool polls; // whether any control byte goes unacknowledged
    } cases[] = {{"", true}, {",twr=0", false}};
    for (const auto& c : cases) {
        const Bytes image = pattern(128, 19);
        store(work_ / "97.dat", image);
        ASSERT_EQ(romburn(trace_port(c.options)).status, 1) << c.options;

        // Take out every poll that the chip did not answer; what remains is the writes.
        const ByteWrites writes = byte_writes(decode());
        std::vector<std::string> expected;
        for (std::size_t cell = 0; cell < 128; ++cell) {
            for (const std::string& event : byte_write(cell, image[cell])) {
                expected.push_back(event);
            }
        }
        const std::size_t unanswered =
            std::accumulate(writes.polls.begin(), writes.polls.end(), std::size_t{0});
        EXPECT_EQ(writes.events, expected) << c.options;
        EXPECT_EQ(unanswered > 0, c.polls) << c.options << ": " << unanswered;
        EXPECT_EQ(final_levels(read_text(trace_)), (Levels{true, true}));
    }
}

// --cells=LIST: only the cells named go out, in rising order, each after the polls of the
// write cycle before it, and the table shows only them.
TEST_F(TraceTest, ARomburnRunWithCellsWritesOnlyThoseInTurn) {
    const Bytes image = pattern(128, 19);
    store(work_ / "97.dat", image);
    ChildSpec child = tool(ROMBURN, trace_port());
    child.arguments = {"--cells=0,2,13-15,127"};
    const ChildResult run = run_child(child);
    ASSERT_EQ(run.status, 1) << run.err;

    const std::vector<std::size_t> cells = {0, 2, 13, 14, 15, 127};
    const ByteWrites writes = byte_writes(decode());
    std::vector<std::string> expected;
    for (const std::size_t cell : cells) {
        for (const std::string& event : byte_write(cell, image[cell])) {
            expected.push_back(event);
        }
    }
    EXPECT_EQ(writes.events, expected);
    ASSERT_EQ(writes.polls.size(), cells.size());
    for (std::size_t k = 1; k < cells.size(); ++k) {
        EXPECT_GT(writes.polls[k], 0u) << "no write cycle before cell " << cells[k];
    }
    EXPECT_EQ(run.out, std::string(kHeader) + "  0  13   2  5d   d  f4   e  19   f  3e  7f  6e ");
    EXPECT_EQ(final_levels(read_text(trace_)), (Levels{true, true}));
}

} // namespace
} // namespace q7352::testing
