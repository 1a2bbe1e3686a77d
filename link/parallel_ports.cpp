// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/parallel_ports.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace q7352 {

namespace {

// The hex number at the start of text, which it then leaves; ioports shows 4 to 8 digits.
std::optional<unsigned long> take_hex(std::string_view& text) {
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // from_chars stops at the first character that is no hex digit, so the distance to end is the
    // digit count. On failure text is left untouched.
    const auto digits = static_cast<std::size_t>(end - text.data());
    if (error != std::errc() || digits > 8) {
        return std::nullopt;
    }
    text.remove_prefix(digits);
    return value;
}

// Consumes expected only on a match, so calls can be chained with || to walk along a line.
bool take(std::string_view& text, std::string_view expected) {
    if (!text.starts_with(expected)) {
        return false;
    }
    text.remove_prefix(expected.size());
    return true;
}

// parport and a port number, the names that the kernel's parport drivers give their ports.
bool is_parallel_port_name(std::string_view name) {
    // The empty test is needed because all_of is true for no characters: "parport" alone fails,
    // "parport0" passes.
    return take(name, "parport") && !name.empty() &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<PortRange> parallel_port_range(std::string_view line) {
    // On a blank line find_first_not_of returns npos, and the min keeps remove_prefix within the
    // view.
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    const auto first = take_hex(line);
    if (!first || !take(line, "-")) {
        return std::nullopt;
    }
    const auto last = take_hex(line);
    if (!last || !take(line, " : ") || !is_parallel_port_name(line)) {
        return std::nullopt;
    }
    // A last address of 0 marks a hidden range. A reversed range would make the unsigned last -
    // first in grantable_bases wrap to a huge span.
    if (*last == 0 || *first > *last) {
        return std::nullopt;
    }
    return PortRange{*first, *last};
}

} // namespace

std::vector<PortRange> parallel_port_ranges(std::string_view listing) {
    std::vector<PortRange> ranges;
    while (!listing.empty()) {
        const std::size_t end = std::min(listing.find('\n'), listing.size());
        if (const auto range = parallel_port_range(listing.substr(0, end))) {
            ranges.push_back(*range);
        }
        // The final line may lack a newline; end is then the size, and end + 1 would overrun the
        // view.
        listing.remove_prefix(std::min(end + 1, listing.size()));
    }
    return ranges;
}

std::vector<unsigned long> grantable_bases(const std::vector<PortRange>& listed) {
    // The standard bases stand in only for an empty list. If ranges are listed but all are too
    // short, the result is empty.
    if (listed.empty()) {
        return {std::begin(kStandardBases), std::end(kStandardBases)};
    }
    std::vector<unsigned long> bases;
    for (const PortRange& range : listed) {
        // Both ends are included, so 0x378 to 0x37a differs by 2 and holds three addresses.
        if (range.last - range.first >= 2) {
            bases.push_back(range.first);
        }
    }
    return bases;
}

std::vector<PortRange> listed_parallel_ports() {
    std::ifstream in("/proc/ioports");
    const std::string listing{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return parallel_port_ranges(listing);
}

} // namespace q7352
