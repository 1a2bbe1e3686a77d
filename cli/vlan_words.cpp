// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/vlan_words.h"

#include "cli/outcome.h"
#include "cli/program_name.h"
#include "link/setting_text.h"

#include <cctype>

namespace q7352::cli {

namespace {

constexpr std::string_view kRowPrefix = "PORT_";

bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

[[noreturn]] void refuse(const std::string& word, const std::string& why) {
    throw Failure(kBadCommandLine, "set: \"" + word + "\" " + why +
                                       "; nothing was read or written (" + program_name() +
                                       " set --help)");
}

std::optional<unsigned> port_number(std::string_view text) {
    unsigned port = 0;
    if (!parse_count(text, port) || port < 1 || port > static_cast<unsigned>(kPortCount)) {
        return std::nullopt;
    }
    return port;
}

} // namespace

std::optional<MatrixRow> parse_ports(int r, std::string_view list) {
    MatrixRow row{};
    if (same_word(list, "all")) {
        row.fill(true);
        return row;
    }
    if (!same_word(list, "none")) {
        for (const std::string_view item : split(list, ',')) {
            const auto dash = item.find('-');
            const auto first = port_number(item.substr(0, dash));
            const auto last =
                dash == std::string_view::npos ? first : port_number(item.substr(dash + 1));
            if (!first || !last || *first > *last) {
                return std::nullopt;
            }
            for (unsigned port = *first; port <= *last; ++port) {
                row[port - 1] = true;
            }
        }
    }
    row[static_cast<std::size_t>(r)] = true;
    return row;
}

VlanChange parse_change(const std::vector<std::string>& words) {
    VlanChange change;
    bool named = false; // a row or the flag came already
    for (const std::string& word : words) {
        const auto equals = word.find('=');
        const std::string_view key = std::string_view(word).substr(0, equals);
        const std::string_view value = equals == std::string::npos
                                           ? std::string_view()
                                           : std::string_view(word).substr(equals + 1);
        if (equals == std::string::npos &&
            (same_word(word, "defaults") || same_word(word, "clear"))) {
            if (change.pattern || named) {
                refuse(word, "must come first, and only one of defaults and clear");
            }
            change.pattern =
                same_word(word, "defaults") ? MatrixPattern::AllMembers : MatrixPattern::NoMembers;
            continue;
        }
        named = true;
        if (equals != std::string::npos && same_word(key, "unicast")) {
            if (change.unicast) {
                refuse(word, "names the flag a second time");
            }
            if (!same_word(value, "on") && !same_word(value, "off")) {
                refuse(word, "takes on or off");
            }
            change.unicast = same_word(value, "on");
            continue;
        }
        const auto port = key.size() > kRowPrefix.size() &&
                                  same_word(key.substr(0, kRowPrefix.size()), kRowPrefix)
                              ? port_number(key.substr(kRowPrefix.size()))
                              : std::nullopt;
        if (equals == std::string::npos || !port) {
            refuse(word, "is not a word of set: PORT_1 to PORT_8=LIST, unicast=on|off, "
                         "defaults or clear");
        }
        const int r = static_cast<int>(*port) - 1;
        if (change.rows[static_cast<std::size_t>(r)]) {
            refuse(word, "names " + row_name(r) + " a second time");
        }
        const auto row = parse_ports(r, value);
        if (!row) {
            refuse(word, "has a bad list of ports: give ports 1 to 8 and ranges such as 1-4, "
                         "separated by commas, or all, or none");
        }
        change.rows[static_cast<std::size_t>(r)] = row;
    }
    return change;
}

void apply(const VlanChange& change, EepromImage& image) {
    if (change.pattern) {
        applypattern(image, *change.pattern);
    }
    for (int r = 0; r < kPortCount; ++r) {
        if (const auto& row = change.rows[static_cast<std::size_t>(r)]) {
            image[portmaskaddress(r)] = encoderow(r, *row);
        }
    }
    if (change.unicast) {
        image[kUnicastVlanAddress] = *change.unicast ? kUnicastVlanOn : kUnicastVlanOff;
    }
}

std::string port_list(const MatrixRow& row) {
    std::string text;
    for (int c = 0; c < kPortCount;) {
        if (!row[static_cast<std::size_t>(c)]) {
            ++c;
            continue;
        }
        int last = c;
        while (last + 1 < kPortCount && row[static_cast<std::size_t>(last + 1)]) {
            ++last;
        }
        text += text.empty() ? "" : ",";
        text += std::to_string(c + 1);
        if (last > c) {
            text += "-" + std::to_string(last + 1);
        }
        c = last + 1;
    }
    return text;
}

std::string row_name(int r) {
    return std::string(kRowPrefix) + std::to_string(r + 1);
}

} // namespace q7352::cli
