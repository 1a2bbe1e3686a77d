// SPDX-License-Identifier: GPL-2.0-or-later
#include "image/byte_text.h"

namespace q7352 {

namespace {

// The value of one character, or -1 when it is not a hexadecimal digit. Only the ASCII
// digits and letters count: a full-width "１" or half a surrogate pair is no digit.
int digitvalue(char16_t ch) {
    if (ch >= u'0' && ch <= u'9') {
        return ch - u'0';
    }
    if (ch >= u'a' && ch <= u'f') {
        return ch - u'a' + 10;
    }
    if (ch >= u'A' && ch <= u'F') {
        return ch - u'A' + 10;
    }
    return -1;
}

std::uint8_t digitorzero(char16_t ch) {
    const int value = digitvalue(ch);
    return static_cast<std::uint8_t>(value < 0 ? 0 : value);
}

char16_t cleandigit(char16_t ch) {
    return digitvalue(ch) < 0 ? u'0' : ch;
}

} // namespace

bool checkhex(std::u16string_view text) {
    return text.size() == 1 && digitvalue(text[0]) >= 0;
}

std::uint8_t ahextint(std::u16string_view text) {
    return text.size() == 1 ? digitorzero(text[0]) : 0;
}

std::uint8_t hex2tint(std::u16string_view text) {
    if (text.empty()) {
        return 0;
    }
    return static_cast<std::uint8_t>(digitorzero(text.front()) * 16 + digitorzero(text.back()));
}

std::u16string tint2hex(std::uint8_t byte) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

std::u16string fixhex(std::u16string_view text) {
    std::u16string result(text);
    for (char16_t& ch : result) {
        if (ch == u' ') {
            ch = u'0';
        }
    }
    if (result.size() == 1 || result.size() == 2) {
        for (char16_t& ch : result) {
            ch = cleandigit(ch);
        }
    }
    return result;
}

} // namespace q7352
