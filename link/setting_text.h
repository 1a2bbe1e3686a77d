// SPDX-License-Identifier: GPL-2.0-or-later
// The pieces of a port setting's text, "KIND:ARGUMENT[,key=value|,flag]...": its fields,
// whole counts and hexadecimal numbers. Every backend reads the text after its kind with
// split_setting and checks the options against its own.
#pragma once

#include "base/message_text.h"

#include <charconv>
#include <optional>
#include <string>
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

// One field after the argument: "key=value", or a flag "key" without a value.
struct SettingOption {
    std::string_view text; // the field as written
    std::string_view key;
    std::optional<std::string_view> value;
};

// The text after a setting's kind: the argument up to the first comma, then the options.
// Empty fields stay, so that a stray comma reaches the backend as an option it refuses.
struct SettingFields {
    std::string_view argument;
    std::vector<SettingOption> options;
};

inline SettingFields split_setting(std::string_view text) {
    const std::vector<std::string_view> fields = split(text, ',');
    SettingFields setting{fields.front(), {}};
    for (auto field = fields.begin() + 1; field != fields.end(); ++field) {
        const auto equals = field->find('=');
        setting.options.push_back({*field, field->substr(0, equals),
                                   equals == std::string_view::npos
                                       ? std::nullopt
                                       : std::optional(field->substr(equals + 1))});
    }
    return setting;
}

// "force given twice", "addr= given twice": the first option whose key an earlier one has,
// as a flag or with a value; none when every key comes once. Empty fields are left for
// the backend to refuse as unknown.
inline std::optional<std::string> repeated_option(const SettingFields& setting) {
    for (auto option = setting.options.begin(); option != setting.options.end(); ++option) {
        for (auto earlier = setting.options.begin(); earlier != option; ++earlier) {
            if (!option->key.empty() && earlier->key == option->key) {
                return filled(_("%s given twice"),
                              std::string(option->key) + (option->value ? "=" : ""));
            }
        }
    }
    return std::nullopt;
}

} // namespace q7352
