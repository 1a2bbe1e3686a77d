// The pieces of a backend's setting text: comma-separated fields and whole counts.
#pragma once

#include <charconv>
#include <string_view>
#include <vector>

namespace q7352 {

// The fields of text between separators, empty ones included, so that a stray separator
// reaches the parser as an empty field instead of vanishing.
inline std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto at = text.find(separator);
        fields.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return fields;
        }
        text.remove_prefix(at + 1);
    }
}

// A decimal count that takes up all of text: no sign, no blanks, nothing after it.
inline bool parse_count(std::string_view text, unsigned& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// A hexadecimal number written "0x" (or "0X") and digits that take up the rest of text, as
// an io: base or an I²C address is. Whether the number is in range is for the caller.
inline bool parse_hex(std::string_view text, unsigned long& value) {
    if (!text.starts_with("0x") && !text.starts_with("0X")) {
        return false;
    }
    text.remove_prefix(2);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

} // namespace q7352
