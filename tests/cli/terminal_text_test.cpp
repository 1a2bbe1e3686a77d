// SPDX-License-Identifier: GPL-2.0-or-later
// The help's lines as a terminal shows them: Chinese two columns a character, broken between
// its characters, never inside a word of ASCII.
#include "cli/terminal_text.h"

#include <gtest/gtest.h>

namespace q7352::cli {
namespace {

TEST(TerminalText, WrapsAtBlanksAndBetweenChineseCharacters) {
    const struct {
        const char* text;
        std::size_t width;
        const char* lines;
    } cases[] = {
        {"aaa bbb ccc", 7, "aaa bbb\nccc"},
        {"aaa bbb\nccc ddd", 7, "aaa bbb\nccc ddd"},
        {"一二三四五六", 6, "一二三\n四五六"},
        // No line begins with a closing mark, none ends with an opening one.
        {"一二三，四五", 6, "一二\n三，四\n五"},
        {"一二（三）", 6, "一二\n（三）"},
        // An option, a path or a word of ASCII stays whole, even longer than the line.
        {"请用--no-history写入", 10, "请用\n--no-history\n写入"},
        {"见/dev/parport0。", 8, "见\n/dev/parport0。"},
        {"端口 ppdev:/dev/parport0", 12, "端口\nppdev:/dev/parport0"},
        {"the port 端口", 9, "the port\n端口"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wrapped(c.text, c.width), c.lines) << c.text;
    }
}

TEST(TerminalText, CountsChineseAsTwoColumns) {
    EXPECT_EQ(columns("abc"), 3u);
    EXPECT_EQ(columns("签名"), 4u);
    EXPECT_EQ(columns("I²C：1"), 6u); // ² is narrow, the full-width colon wide
    EXPECT_EQ(padded("签名", 6), "签名  ");
    EXPECT_EQ(padded("signature", 6), "signature");
}

} // namespace
} // namespace q7352::cli
