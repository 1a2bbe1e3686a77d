// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/message_text.h"

#include <cctype>
#include <libintl.h>

namespace q7352 {

const char* _(const char* english) {
    return dgettext(kTextDomain, english);
}

const char* _n(const char* one, const char* many, unsigned long count) {
    return dngettext(kTextDomain, one, many, count);
}

// The separator depends on the list having text, so an empty first item gets none after it.
void append_listed(std::string& list, std::string_view item) {
    if (!list.empty()) {
        // TRANSLATORS: between two items of a list, "A, B, C".
        list += _(", ");
    }
    list += item;
}

// Walks the pattern once and never scans the values, so a percent sign inside a value comes out as
// it is.
std::string fill_texts(std::string_view pattern, std::initializer_list<std::string_view> values) {
    const std::string_view* const given = values.begin();
    std::string filled;
    std::size_t next = 0;
    std::size_t at = 0;
    while (at < pattern.size()) {
        const std::size_t sign = pattern.find('%', at);
        // With no further sign, npos - at is more than what is left, and substr stops at the end.
        filled += pattern.substr(at, sign - at);
        if (sign == std::string_view::npos) {
            break;
        }
        const std::string_view rest = pattern.substr(sign + 1);
        if (rest.starts_with('%')) {
            filled += '%';
            at = sign + 2;
            continue;
        }
        std::size_t digits = 0;
        // The cast keeps isdigit defined for bytes of UTF-8 text, which are negative where char is
        // signed.
        while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) {
            ++digits;
        }
        // "%N$s", N counted from 1, or "%s"; a sign that starts neither stays as written.
        std::size_t place = 0;
        std::size_t length = 0;
        if (digits > 0 && rest.substr(digits).starts_with("$s")) {
            // A numbered place leaves next alone. "%0$s" wraps round to a huge place, which the
            // range check below turns down.
            place = std::stoul(std::string(rest.substr(0, digits))) - 1;
            length = digits + 2;
        } else if (rest.starts_with('s')) {
            place = next++;
            length = 1;
        } else {
            filled += '%';
            at = sign + 1;
            continue;
        }
        // A place without a value stays as written: given two values, "%3$s" has place 2 and
        // length 3, so its four characters are copied.
        filled += place < values.size() ? given[place] : pattern.substr(sign, length + 1);
        at = sign + 1 + length;
    }
    return filled;
}

} // namespace q7352
