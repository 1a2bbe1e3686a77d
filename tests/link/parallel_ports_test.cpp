// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/parallel_ports.h"

#include <gtest/gtest.h>
#include <string>

namespace q7352 {
namespace {

// What root reads on a PC with its on-board port (SPP and ECP registers) and a PCI card.
constexpr char kListing[] = "0000-0cf7 : PCI Bus 0000:00\n"
                            "  0000-001f : dma1\n"
                            "  0020-0021 : pic1\n"
                            "  0070-0071 : rtc_cmos\n"
                            "    0070-0071 : rtc0\n"
                            "  0378-037a : parport0\n"
                            "  03c0-03df : vga+\n"
                            "  03f8-03ff : serial\n"
                            "  0778-077a : parport0\n"
                            "0cf8-0cff : PCI conf1\n"
                            "0d00-ffff : PCI Bus 0000:00\n"
                            "  d000-dfff : PCI Bus 0000:05\n"
                            "    d000-d007 : 0000:05:00.0\n"
                            "      d000-d007 : parport1\n"
                            "    d010-d017 : 0000:05:00.0\n";

// The same PC as a user sees it: every range zero.
constexpr char kHiddenListing[] = "0000-0000 : PCI Bus 0000:00\n"
                                  "  0000-0000 : dma1\n"
                                  "  0000-0000 : parport0\n"
                                  "  0000-0000 : parport0\n"
                                  "0000-0000 : PCI conf1\n"
                                  "0000-0000 : PCI Bus 0000:00\n"
                                  "      0000-0000 : parport1\n";

// One listing text and the ranges, both ends included, that must come out of it in the order of
// its lines.
struct Listing {
    const char* name;
    std::string text;
    std::vector<PortRange> ranges;
};

// A line counts by its own name, not by that of the line above it: d000-d007 is taken where it
// says parport1, while the PCI lines around it are passed over.
TEST(ParallelPortRanges, TakesTheRangesOfParallelPortsAtAnyDepth) {
    // Ranges of zero are dropped although their names match, so a user's listing gives none at
    // all. Both parport0 lines of the on-board port are kept, 0x378 and 0x778. Eight digits are
    // accepted and nine are not; a leading tab, a trailing blank after the name and a range that
    // runs backwards (037a-0378) also rule a line out. The good line at the end of the malformed
    // ones shows that a bad line does not stop the reading.
    const Listing cases[] = {
        {"a PC as root sees it", kListing, {{0x378, 0x37A}, {0x778, 0x77A}, {0xD000, 0xD007}}},
        {"the same PC as a user sees it", kHiddenListing, {}},
        {"no parallel port", "0000-0cf7 : PCI Bus 0000:00\n  0070-0071 : rtc_cmos\n", {}},
        {"nothing", "", {}},
        {"an EPP port, last line without a newline", "  0378-037f : parport0", {{0x378, 0x37F}}},
        {"upper-case digits, eight of them", "00000378-0000037A : parport12\n", {{0x378, 0x37A}}},
        {"names that only look like a port's",
         "0378-037a : parport\n0378-037a : parport_pc\n0378-037a : parport0x\n"
         "0378-037a : parport0 \n0378-037a : myparport0\n0378-037a : lp0\n",
         {}},
        {"malformed lines",
         "0378-037a parport0\n0378 : parport0\n0378- : parport0\n-037a : parport0\n"
         "zzzz-037a : parport0\n\t0378-037a : parport0\n037a-0378 : parport0\n"
         "000000378-037a : parport0\n0378-037a :parport0\n\n0278-027a : parport1\n",
         {{0x278, 0x27A}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parallel_port_ranges(c.text), c.ranges) << c.name;
    }
}

// The ranges found in a listing and the base addresses that may be granted for them, in order.
struct Grant {
    const char* name;
    std::vector<PortRange> listed;
    std::vector<unsigned long> bases;
};

// The standard bases stand in only when nothing is listed, which is also what a listing with
// hidden ranges leads to. One listed card gives 0xD000 alone, without them. A base is the first
// address of its range, and the range must hold the three registers: 0x3BC-0x3BD has two addresses
// and is left out, 0x278-0x27A has exactly three.
TEST(GrantableBases, AreTheListedParallelPortsOrElseTheStandardOnes) {
    const Grant cases[] = {
        {"none listed", {}, {0x378, 0x278, 0x3BC}},
        {"the on-board port", {{0x378, 0x37A}, {0x778, 0x77A}}, {0x378, 0x778}},
        {"a card only", {{0xD000, 0xD007}}, {0xD000}},
        {"a range too short for three registers", {{0x3BC, 0x3BD}, {0x278, 0x27A}}, {0x278}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(grantable_bases(c.listed), c.bases) << c.name;
    }
}

} // namespace
} // namespace q7352
