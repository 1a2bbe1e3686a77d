// SPDX-License-Identifier: GPL-2.0-or-later
#include "image/byte_text.h"

#include <gtest/gtest.h>
#include <vector>

namespace q7352 {
namespace {

// Checks the conversions between the text of a hex field and a byte, from the test of a single
// digit up to the clean-up of a whole field. Tables pair an input with its expected result, while
// two tests walk through complete sets: the 256 byte values, and the texts of up to two characters
// over a small alphabet. The two constants below lend several tables a character outside ASCII
// that must count as no hex digit.
const std::u16string kFullWidthOne = u"\uFF11";
const std::u16string kLoneSurrogate = u"\xD83D";

TEST(CheckHex, AcceptsExactlyOneHexDigit) {
    for (const std::u16string text : {u"7", u"c", u"C", u"0", u"9", u"a", u"F"}) {
        EXPECT_TRUE(checkhex(text)) << std::string(text.begin(), text.end());
    }
    // u"07" fails on its length alone, as both of its digits are accepted singly.
    for (const std::u16string text : {u"g", u" ", u"", u"07", u"-", u"G", u"\t", u"\u00E9"}) {
        EXPECT_FALSE(checkhex(text)) << std::string(text.begin(), text.end());
    }
    EXPECT_FALSE(checkhex(kFullWidthOne));
    EXPECT_FALSE(checkhex(kLoneSurrogate));
}

TEST(AHexToInt, ReadsOneDigit) {
    // A text that is no digit gives 0, just as u"0" does, so the result cannot tell the two apart.
    const std::pair<std::u16string, int> cases[] = {
        {u"F", 15}, {u"f", 15}, {u"9", 9}, {u"0", 0},          {u"a", 10},
        {u"B", 11}, {u"x", 0},  {u"", 0},  {kFullWidthOne, 0},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(ahextint(text), value);
    }
}

TEST(HexToInt, ReadsFieldTexts) {
    // A single digit fills both halves: u"5" gives 5 * 16 + 5 = 0x55. With two characters each
    // place is read on its own, and one that is no digit counts as 0.
    const std::pair<std::u16string, int> cases[] = {
        {u"00", 0x00}, {u"80", 0x80},
        {u"FF", 0xFF}, {u"fF", 0xFF},
        {u"0F", 0x0F}, {u"A5", 0xA5},
        {u"5", 0x55},  {u"7", 0x77},
        {u"a", 0xAA},  {u"", 0x00},
        {u"1g", 0x10}, {u"g1", 0x01},
        {u" 8", 0x08}, {kFullWidthOne + u"2", 0x02},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(hex2tint(text), value) << std::string(text.begin(), text.end());
    }
}

TEST(IntToHex, WritesTwoUpperCaseDigits) {
    const std::pair<int, std::u16string> cases[] = {
        {0, u"00"}, {5, u"05"}, {15, u"0F"}, {16, u"10"}, {0xAB, u"AB"}, {255, u"FF"},
    };
    for (const auto& [byte, text] : cases) {
        EXPECT_EQ(tint2hex(static_cast<std::uint8_t>(byte)), text);
    }
}

TEST(IntToHex, RoundTripsEveryByte) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        // The round trip alone would let a one-digit text pass: u"1" also reads as 0x11.
        ASSERT_EQ(tint2hex(byte).size(), 2u);
        ASSERT_EQ(hex2tint(tint2hex(byte)), byte);
    }
}

TEST(FixHex, CleansFieldTexts) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u" ", u"0"},
        {u"G", u"0"},
        {u"5", u"5"},
        {u" 5", u"05"},
        {u"5 ", u"50"},
        {u"g5", u"05"},
        {u"xy", u"00"},
        {u"aB", u"aB"},
        {u"", u""},
        {u"  ", u"00"},
        {u"\t", u"0"},
        {kFullWidthOne, u"0"},
        {u"8" + kLoneSurrogate, u"80"},
        // Longer texts do not reach the fields; only their blanks are replaced.
        {u"a b", u"a0b"},
    };
    for (const auto& [text, cleaned] : cases) {
        EXPECT_EQ(fixhex(text), cleaned) << std::string(text.begin(), text.end());
    }
}

TEST(FixHex, IsIdempotentOverShortTexts) {
    // Ten entries give 1 + 10 + 100 = 111 texts, the empty one included.
    const std::u16string alphabet[] = {u" ", u"\t", u"g", u"G",          u"a",
                                       u"F", u"0",  u"9", kFullWidthOne, kLoneSurrogate};
    std::vector<std::u16string> texts = {u""};
    for (const auto& first : alphabet) {
        texts.push_back(first);
        for (const auto& second : alphabet) {
            texts.push_back(first + second);
        }
    }
    for (const auto& text : texts) {
        const std::u16string once = fixhex(text);
        ASSERT_EQ(fixhex(once), once);
        ASSERT_EQ(once.size(), text.size());
        for (char16_t ch : once) {
            ASSERT_TRUE(checkhex(std::u16string(1, ch)));
        }
    }
}

} // namespace
} // namespace q7352
