// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/link.h"
#include "tests/link/access_log_port.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace q7352 {
namespace {

using testing::AccessLogPort;
using testing::bit_cells;

// Runs the primitives of Link against a port that logs register accesses as text, and compares
// whole logs, so one extra, missing or swapped access fails. In a log, d and c stand before a byte
// written to the data or control register, s is a status sample and a full stop is one delay. Data
// bit 7 (80) sets SDA and control 04 raises SCL. For reads, the statuses given to the port are
// what Link samples.
struct PrimitiveCase {
    const char* name;
    std::function<void(Link&)> run;
    std::string expected;
};

TEST(LinkPrimitives, WriteTheirRegistersInOrderWithOneDelayAfterEachWrite) {
    // The order carries the bus protocol: busstart drops SDA (d00) while SCL is still high (c04),
    // busstop raises it (d80) under the same condition. Fixed sends only the current bit, in bit
    // 7, so 0xA1 gives 80 00 80 00 00 00 00 80. Shifted writes the value moved left once per cell,
    // lower bits included, so 0x05 gives 05 0A 14 up to 80; bit 7 carries the same data either
    // way.
    const std::vector<PrimitiveCase> cases = {
        {"busstart", [](Link& l) { l.busstart(); }, "d80. c04. d00. c00."},
        {"busrestart", [](Link& l) { l.busrestart(); }, "c04. d80. c04. d00. c00."},
        {"ackclock", [](Link& l) { l.ackclock(); }, "d80. c04. c00."},
        {"masterack", [](Link& l) { l.masterack(); }, "c00. d00. c00. c04. c00. d80."},
        {"busstop", [](Link& l) { l.busstop(); }, "d00. c04. d80. c00. d00."},
        {"busidle", [](Link& l) { l.busidle(); }, "d80. c04."},
        {"busdelay", [](Link& l) { l.busdelay(); }, "#100"},
        {"writewait", [](Link& l) { l.writewait(); }, "#10000"},
        {"fixed 0x81", [](Link& l) { l.sendbyte(0x81, SendForm::Fixed); },
         bit_cells({0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80})},
        {"fixed 0xA1", [](Link& l) { l.sendbyte(0xA1, SendForm::Fixed); },
         bit_cells({0x80, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x80})},
        {"shifted 0x81", [](Link& l) { l.sendbyte(0x81, SendForm::Shifted); },
         bit_cells({0x81, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80})},
        {"shifted 0x00", [](Link& l) { l.sendbyte(0x00, SendForm::Shifted); },
         bit_cells({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})},
        {"shifted 0xFF", [](Link& l) { l.sendbyte(0xFF, SendForm::Shifted); },
         bit_cells({0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80})},
        {"shifted word address 5", [](Link& l) { l.sendbyte(0x05, SendForm::Shifted); },
         bit_cells({0x05, 0x0A, 0x14, 0x28, 0x50, 0xA0, 0x40, 0x80})},
    };
    for (const auto& c : cases) {
        AccessLogPort port;
        Link link(port);
        c.run(link);
        EXPECT_EQ(port.log(), c.expected) << c.name;
    }
}

// A high bit 6 means no acknowledge, and SCL then stays high, so a following busstart can drop SDA
// for a new start at once. A low bit 6 ends the clock with c00, ready for the next byte. 0xBF has
// every bit set but 6 and still counts as acknowledged.
TEST(LinkPrimitives, AckpollWritesNothingAfterAHighSample) {
    const struct {
        std::uint8_t status;
        bool acknowledged;
        const char* expected;
    } cases[] = {
        {0x40, false, "d80. c04. s"},
        {0xFF, false, "d80. c04. s"},
        {0xBF, true, "d80. c04. s c00."},
        {0x00, true, "d80. c04. s c00."},
    };
    for (const auto& c : cases) {
        AccessLogPort port({c.status});
        Link link(port);
        EXPECT_EQ(link.ackpoll(), c.acknowledged) << int(c.status);
        EXPECT_EQ(port.log(), c.expected) << int(c.status);
    }
}

TEST(LinkPrimitives, RecvbyteSamplesOnlyStatusBitSix) {
    // Each status byte carries noise in every bit but 6.
    const struct {
        // A single status serves all eight samples, as {0x40} giving 0xFF shows. In the last row
        // bit 6 reads 1 0 1 0 0 1 0 1, first sample highest, which is 0xA5.
        std::vector<std::uint8_t> statuses;
        std::uint8_t expected;
    } cases[] = {
        {{0xBF}, 0x00},
        {{0x40}, 0xFF},
        {{0xFF}, 0xFF},
        {{0x00}, 0x00},
        {{0xC0, 0x3F, 0x7F, 0x80, 0x87, 0xC7, 0x07, 0x47}, 0xA5},
    };
    for (const auto& c : cases) {
        AccessLogPort port(c.statuses);
        Link link(port);
        EXPECT_EQ(link.recvbyte(), c.expected) << int(c.expected);
    }
}

// The first two samples have no delay of their own. SCL is left high after the eighth, and
// masterack, which begins with c00, is what lowers it.
TEST(LinkPrimitives, RecvbyteDelaysAfterTheThirdToEighthSamplesOnly) {
    AccessLogPort port;
    Link link(port);
    link.recvbyte();
    EXPECT_EQ(port.log(), "c00. c04. s c00. c04. s c00. c04. s. c00. c04. s. c00. c04. s. "
                          "c00. c04. s. c00. c04. s. c00. c04. s.");
}

} // namespace
} // namespace q7352
