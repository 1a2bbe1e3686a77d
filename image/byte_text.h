// SPDX-License-Identifier: GPL-2.0-or-later
// The text form of a byte in the window's fields. A character is one UTF-16 code unit,
// as the window's text fields count them, so the texts are taken and given as UTF-16.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace q7352 {

// True exactly for the 22 one-character texts "0"-"9", "a"-"f", "A"-"F".
bool checkhex(std::u16string_view text);

// The value of a one-character digit text; 0 for anything that is not a digit.
std::uint8_t ahextint(std::u16string_view text);

// The byte a field text stands for: the first character is the high digit, the last the
// low one, so "7" reads as 0x77, "" as 0 and a non-digit counts as 0 in its place.
std::uint8_t hex2tint(std::u16string_view text);

// Two upper-case digits, with a leading "0" below 0x10.
std::u16string tint2hex(std::uint8_t byte);

// The clean-up applied after every change of a field: blanks become "0", and in a text of
// one or two characters every non-digit becomes "0". Digits keep their case.
std::u16string fixhex(std::u16string_view text);

} // namespace q7352
