// The simulated switch's trace, decoded by sigrok's I2C decoder, shows the bytes the
// tools sent and the EEPROM returned.
#include "tool_fixture.h"

#include <sstream>

namespace q7352::testing {
namespace {

std::string hex(std::uint8_t byte) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

class TraceTest : public ToolTest {
protected:
    std::string trace_port(const std::string& options = "") const {
        return port(options + ",trace=" + trace_.string());
    }

    // The decoder's conditions, acknowledges and bytes, one a line, "Start" to "Stop".
    std::vector<std::string> decode() const {
        const ChildResult run = run_child(
            // Idle stretches (the write cycles) are squeezed; every edge keeps its place.
            {SIGROK_CLI,
             {"-I", "vcd:compress=1000", "-i", trace_.string(), "-P", "i2c:scl=SCL:sda=SDA", "-A",
              "i2c=start:repeat-start:stop:ack:nack:address-read:address-write:data-read:"
              "data-write"},
             work_,
             {{"Q7352_PORT", std::nullopt}},
             {}});
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> events;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            const std::string prefix = "i2c-1: ";
            if (line.rfind(prefix, 0) == 0) {
                line.erase(0, prefix.size());
            }
            // The decoder names the direction on a line of its own; the address lines say it.
            if (line != "Write" && line != "Read") {
                events.push_back(line);
            }
        }
        return events;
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

    std::vector<std::string> expected = {
        "Start",        "Address write: 50", "ACK", "Data write: 00", "ACK",
        "Start repeat", "Address read: 50",  "ACK"};
    for (std::size_t k = 0; k <= 128; ++k) {
        expected.push_back("Data read: " + hex(cells[k % 128]));
        expected.push_back("ACK");
    }
    expected.push_back("Stop");
    EXPECT_EQ(decode(), expected);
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
        std::vector<std::string> writes;
        std::size_t unanswered = 0;
        for (const auto& event : decode()) {
            if (event == "NACK" && !writes.empty() && writes.back() == "Address write: 50") {
                writes.pop_back();
                ++unanswered;
            } else if (event == "Start repeat" && unanswered > 0 && writes.back() == "Start") {
                continue;
            } else {
                writes.push_back(event);
            }
        }
        std::vector<std::string> expected;
        for (std::size_t cell = 0; cell < 128; ++cell) {
            for (const std::string& event :
                 {std::string("Start"), std::string("Address write: 50"), std::string("ACK"),
                  "Data write: " + hex(static_cast<std::uint8_t>(cell)), std::string("ACK"),
                  "Data write: " + hex(image[cell]), std::string("ACK"), std::string("Stop")}) {
                expected.push_back(event);
            }
        }
        EXPECT_EQ(writes, expected) << c.options;
        EXPECT_EQ(unanswered > 0, c.polls) << c.options << ": " << unanswered;
        EXPECT_EQ(final_levels(read_text(trace_)), (Levels{true, true}));
    }
}

} // namespace
} // namespace q7352::testing
