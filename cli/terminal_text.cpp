// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/terminal_text.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace q7352::cli {

namespace {

// The bytes of the UTF-8 character that begins text.
std::size_t character_length(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::min(length, text.size());
}

char32_t code_point(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    if (character.size() == 1) {
        return lead;
    }
    char32_t point = lead & (0x7F >> character.size());
    for (const char c : character.substr(1)) {
        point = (point << 6) | (static_cast<unsigned char>(c) & 0x3F);
    }
    return point;
}

// The characters that a terminal shows two columns wide: the Chinese, Japanese and Korean
// scripts, their punctuation and the full-width forms.
bool wide(char32_t point) {
    constexpr std::pair<char32_t, char32_t> kWide[] = {
        {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},
        {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
        {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x20000, 0x3FFFD}};
    return std::any_of(std::begin(kWide), std::end(kWide), [&](const auto& range) {
        return range.first <= point && point <= range.second;
    });
}

// Punctuation that no line begins with, and that no line ends with.
bool closing(char32_t point) {
    return std::u32string_view(U"，。、；：？！）》」』】,.;:?!)]").find(point) !=
           std::u32string_view::npos;
}
bool opening(char32_t point) {
    return std::u32string_view(U"（《「『【([").find(point) != std::u32string_view::npos;
}

} // namespace

// A line breaks at a blank, which the break replaces, or between two characters of which one
// is wide, as Chinese breaks between any two of its characters; never inside a word of
// ASCII, an option or a path.
std::string wrapped(std::string_view text, std::size_t width) {
    std::string result;
    std::size_t column = 0;
    // Where the line being filled may break, in result, and the columns after it.
    std::size_t break_at = std::string::npos;
    bool at_blank = false;
    std::size_t columns_after_break = 0;
    char32_t previous = '\n';
    while (!text.empty()) {
        const std::string_view character = text.substr(0, character_length(text));
        text.remove_prefix(character.size());
        const char32_t point = code_point(character);
        const std::size_t taken = wide(point) ? 2 : 1;
        if (point == '\n') {
            result += '\n';
            column = 0;
            break_at = std::string::npos;
        } else if (point == ' ') {
            break_at = result.size();
            at_blank = true;
            columns_after_break = 0;
            result += ' ';
            ++column;
        } else {
            if (previous != ' ' && previous != '\n' && (wide(point) || wide(previous)) &&
                !closing(point) && !opening(previous)) {
                break_at = result.size();
                at_blank = false;
                columns_after_break = 0;
            }
            result += character;
            column += taken;
            columns_after_break += taken;
        }
        previous = point;
        if (column > width && break_at != std::string::npos) {
            if (at_blank) {
                result[break_at] = '\n';
            } else {
                result.insert(break_at, "\n");
            }
            column = columns_after_break;
            break_at = std::string::npos;
        }
    }
    return result;
}

std::size_t columns(std::string_view text) {
    std::size_t count = 0;
    while (!text.empty()) {
        const std::size_t length = character_length(text);
        count += wide(code_point(text.substr(0, length))) ? 2 : 1;
        text.remove_prefix(length);
    }
    return count;
}

std::string padded(std::string_view text, std::size_t width) {
    const std::size_t taken = columns(text);
    return std::string(text) + std::string(width > taken ? width - taken : 0, ' ');
}

} // namespace q7352::cli
