// SPDX-License-Identifier: GPL-2.0-or-later
#include "image/eeprom_image.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>

namespace q7352 {
namespace {

// Checks how a row of the port VLAN matrix is packed into a mask byte and unpacked again, and then
// the operations on a whole image: applying a pattern, testing the signature and the flag, and
// listing differences. The helper here takes port numbers from 1, while encoderow and decoderow
// take the row from 0, so port 3 owns row 2. A row's own port has no bit in the mask, which leaves
// seven bits for the others and bit 7 for the marker.
MatrixRow members(std::initializer_list<int> ports) {
    MatrixRow row{};
    for (int port : ports) {
        row[port - 1] = true;
    }
    return row;
}

struct EncodeCase {
    int r;
    MatrixRow row;
    std::uint8_t mask;
};

TEST(EncodeRow, PlacesEachOtherPortOnItsBit) {
    // Ports below the row's own take bit port - 1, those above it port - 2. In row 4, which is
    // port 5, port 4 lands on bit 3 and port 6 on bit 4: 0x80 + 0x08 + 0x10 = 0x98.
    const EncodeCase cases[] = {
        {0, members({1}), 0x80},    {0, members({1, 2, 3, 4, 5, 6, 7, 8}), 0xFF},
        {0, members({2, 4}), 0x85}, {3, members({1, 8}), 0xC1},
        {7, members({7}), 0xC0},    {2, members({3}), 0x80}, // the diagonal entry is not read
        {2, members({}), 0x80},     {4, members({4, 5, 6}), 0x98},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encoderow(c.r, c.row), c.mask) << "row " << c.r;
    }
}

TEST(DecodeRow, IgnoresBitSevenAndKeepsTheDiagonal) {
    // Bits 0 and 2 stand for ports 2 and 4 here; port 1 is the row's own and is set without a bit.
    EXPECT_EQ(decoderow(0, 0x05), members({1, 2, 4}));
    EXPECT_EQ(decoderow(0, 0x85), members({1, 2, 4}));
    for (int r = 0; r < kPortCount; ++r) {
        EXPECT_EQ(decoderow(r, 0x00), members({r + 1})) << "row " << r;
        EXPECT_EQ(decoderow(r, 0x7F), members({1, 2, 3, 4, 5, 6, 7, 8})) << "row " << r;
    }
}

TEST(DecodeRow, InvertsEncodeRowForEveryRowAndPattern) {
    for (int r = 0; r < kPortCount; ++r) {
        for (unsigned bits = 0; bits < 128; ++bits) {
            const MatrixRow row = decoderow(r, static_cast<std::uint8_t>(bits));
            // The patterns stay below 128, so bit 7 is clear going in and encoderow adds it: 0x05
            // comes back as 0x85.
            ASSERT_EQ(encoderow(r, row), bits | kPortmaskMarker) << "row " << r;
            ASSERT_EQ(decoderow(r, encoderow(r, row)), row) << "row " << r;
        }
    }
}

TEST(EncodeRow, MatrixNeedNotBeSymmetric) {
    // Port 2 in port 1's VLAN, but not port 1 in port 2's.
    EepromImage image{};
    image[portmaskaddress(0)] = encoderow(0, members({1, 2}));
    image[portmaskaddress(1)] = encoderow(1, members({2}));
    // Each of the two ports takes bit 0 in the other's mask, so a mix-up of row and column would
    // swap these results.
    EXPECT_EQ(image[13] & 0x01, 0x01);
    EXPECT_EQ(image[14] & 0x01, 0x00);
}

TEST(ApplyPattern, SetsTheMasksAndTurnsTheFlagOffOnly) {
    EepromImage image{};
    for (std::size_t i = 0; i < image.size(); ++i) {
        // As 7 is odd, the products stay distinct in eight bits for up to 256 cells, so a cell
        // copied from elsewhere shows.
        image[i] = static_cast<std::uint8_t>(i * 7);
    }
    // The flag starts as on, or the change to off could go unseen.
    image[kUnicastVlanAddress] = kUnicastVlanOn;
    for (const auto& [pattern, mask] :
         {std::pair{MatrixPattern::AllMembers, 0xFF}, {MatrixPattern::NoMembers, 0x80}}) {
        EepromImage result = image;
        applypattern(result, pattern);
        for (std::size_t i = 0; i < result.size(); ++i) {
            if (i == kUnicastVlanAddress) {
                EXPECT_EQ(result[i], kUnicastVlanOff);
            } else if (i >= portmaskaddress(0) && i <= portmaskaddress(7)) {
                EXPECT_EQ(result[i], mask) << "address " << i;
            } else {
                EXPECT_EQ(result[i], image[i]) << "address " << i;
            }
        }
    }
}

TEST(GoodRead, TakesOnlyTheSignatureAtTheStart) {
    const struct {
        std::vector<std::uint8_t> bytes;
        bool good;
    } cases[] = {
        {{0x55, 0x99}, true},  {{0x55, 0x99, 0x00, 0xFF}, true},
        {{0x99, 0x55}, false}, {{0xFF, 0xFF, 0xFF}, false},
        {{0x55}, false},       {{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(goodread(c.bytes), c.good) << c.bytes.size() << " bytes";
    }
}

TEST(UnicastVlanOn, OnlyOneReadsAsOn) {
    EXPECT_TRUE(unicastvlanon(0x01));
    // 0x81 and 0xFF have bit 0 set as well, so the whole byte must be compared, not that bit.
    for (const std::uint8_t value : {0x00, 0x02, 0x10, 0x81, 0xFF}) {
        EXPECT_FALSE(unicastvlanon(value)) << int{value};
    }
}

TEST(DifferingCells, ListsEveryDifferenceInAscendingOrder) {
    EepromImage set{};
    for (std::size_t i = 0; i < set.size(); ++i) {
        set[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    EXPECT_TRUE(differingcells(set, set).empty());
    EepromImage read = set;
    for (const std::size_t i : {127u, 0u, 13u}) {
        // Flipping a bit changes the cell whatever it held.
        read[i] ^= 0x01;
    }
    EXPECT_EQ(differingcells(set, read), (std::vector<std::size_t>{0, 13, 127}));
}

} // namespace
} // namespace q7352
