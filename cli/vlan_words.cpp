// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/vlan_words.h"

#include "base/message_text.h"
#include "cli/outcome.h"
#include "cli/program_name.h"
#include "link/setting_text.h"

#include <algorithm>
#include <cctype>

namespace q7352::cli {

namespace {

// Used both ways: parse_change strips it from a key to find the port, and row_name puts it before
// the number, so what a message prints can be typed back as a word.
constexpr std::string_view kRowPrefix = "PORT_";

// Compares without regard to case, so port_3, Unicast=ON and ALL are taken too.
bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for a negative char, which a byte above 127 can be, hence the cast
        // on both sides.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// why is a pattern whose first place takes the word, quoted: "%s takes on or off".
[[noreturn]] void refuse(const std::string& word, const std::string& why) {
    // Filled twice: the quoted word goes into why first, and the result into the frame around it.
    // "Nothing was read or written" holds because set parses its words before it makes its tools.
    throw Failure(kBadCommandLine, filled(_("set: %s; nothing was read or written (%s set --help)"),
                                          filled(why, "\"" + word + "\""), program_name()));
}

// The same refusal for a pattern with a second place, which takes the row's name after the word.
[[noreturn]] void refuse(const std::string& word, const std::string& why, const std::string& row) {
    throw Failure(kBadCommandLine, filled(_("set: %s; nothing was read or written (%s set --help)"),
                                          filled(why, "\"" + word + "\"", row), program_name()));
}

std::optional<unsigned> port_number(std::string_view text) {
    unsigned port = 0;
    // Numbers are 1 to kPortCount here, as the user types them; callers subtract 1 before they
    // index a row.
    if (!parse_count(text, port) || port < 1 || port > static_cast<unsigned>(kPortCount)) {
        return std::nullopt;
    }
    return port;
}

} // namespace

namespace {

// Ports and ranges, or all.
std::optional<MatrixRow> parse_list(std::string_view list) {
    // Starts with no member, and items only add, so overlaps such as 1-3,2 are harmless and give
    // 1-3.
    MatrixRow row{};
    if (same_word(list, "all")) {
        row.fill(true);
        return row;
    }
    for (const std::string_view item : split(list, ',')) {
        const auto dash = item.find('-');
        // Without a dash, substr(0, npos) is the whole item, and last becomes first: 7 is handled
        // as the range 7-7.
        const auto first = port_number(item.substr(0, dash));
        const auto last =
            dash == std::string_view::npos ? first : port_number(item.substr(dash + 1));
        // A reversed range such as 4-1 is refused, not swapped, and one bad item spoils the whole
        // list.
        if (!first || !last || *first > *last) {
            return std::nullopt;
        }
        for (unsigned port = *first; port <= *last; ++port) {
            row[port - 1] = true;
        }
    }
    return row;
}

// Two texts, since a group is read by parse_list, which has no "none", while a row goes through
// parse_ports, which has. N_ only marks them; they are translated where they are thrown.
constexpr const char* kBadList = N_("%s has a bad list of ports: give ports 1 to 8 and ranges "
                                    "such as 1-4, separated by commas, or all");
constexpr const char* kBadRowList = N_("%s has a bad list of ports: give ports 1 to 8 and "
                                       "ranges such as 1-4, separated by commas, or all, or "
                                       "none");

} // namespace

std::optional<MatrixRow> parse_ports(int r, std::string_view list) {
    // "none" gives an empty row that holds a value, unlike the empty optional of a bad list.
    std::optional<MatrixRow> row = same_word(list, "none") ? MatrixRow{} : parse_list(list);
    // Adds the row's own port whatever the list says: for row 2 (PORT_3), "1-2" becomes 1-3. r
    // must be 0 to kPortCount - 1.
    if (row) {
        (*row)[static_cast<std::size_t>(r)] = true;
    }
    return row;
}

VlanChange parse_change(const std::vector<std::string>& words) {
    // Each part left empty here means "as read" to apply.
    VlanChange change;
    bool named = false; // a row or the flag came already
    // groups, then its lists of ports, up to the next word of another kind.
    std::optional<std::string> groups_word;
    // Above 0 it counts the lists taken, 0 means that none has come yet, and -1 that a later word
    // closed them for good.
    int groups = 0;
    const auto groups_end = [&] {
        if (groups_word && groups == 0) {
            refuse(*groups_word, _("%s needs the groups' lists of ports, such as groups 1-4 5-8"));
        }
    };
    for (const std::string& word : words) {
        // Any word without "=" after groups counts as a list until the lists are closed. After
        // "groups 1-4 unicast=on", a further 5-8 is no longer a list and is refused as an unknown
        // word.
        const bool grouping = groups_word && groups >= 0 && word.find('=') == std::string::npos;
        if (!grouping && groups_word && groups >= 0) {
            groups_end();
            groups = -1; // the lists have ended
        }
        const auto equals = word.find('=');
        const std::string_view key = std::string_view(word).substr(0, equals);
        const std::string_view value = equals == std::string::npos
                                           ? std::string_view()
                                           : std::string_view(word).substr(equals + 1);
        // Stands before the groups branch, so that "groups 1-4 clear" is told that clear must come
        // first, not that it is a bad list.
        if (equals == std::string::npos &&
            (same_word(word, "defaults") || same_word(word, "clear"))) {
            if (change.pattern || named) {
                refuse(word, _("%s must come first, and only one of defaults and clear"));
            }
            change.pattern =
                same_word(word, "defaults") ? MatrixPattern::AllMembers : MatrixPattern::NoMembers;
            continue;
        }
        // Set for every word that is not a pattern, so a pattern after it is refused: it would
        // wipe what that word had named.
        named = true;
        if (same_word(word, "groups")) {
            if (groups_word) {
                refuse(word, _("%s comes a second time: give every group after one groups"));
            }
            groups_word = word;
            continue;
        }
        if (grouping) {
            const std::optional<MatrixRow> group = parse_list(word);
            if (!group) {
                refuse(word, _(kBadList));
            }
            // Every member gets the whole group as its row: "groups 1-4 5-8" gives rows 0 to 3 the
            // ports 1-4 and rows 4 to 7 the ports 5-8. A row filled by an earlier group or by
            // PORT_n= is refused, not overwritten.
            for (int r = 0; r < kPortCount; ++r) {
                if (!(*group)[static_cast<std::size_t>(r)]) {
                    continue;
                }
                if (change.rows[static_cast<std::size_t>(r)]) {
                    refuse(word, _("%s names %s a second time: a port is in one group"),
                           row_name(r));
                }
                change.rows[static_cast<std::size_t>(r)] = group;
            }
            ++groups;
            continue;
        }
        if (equals != std::string::npos && same_word(key, "unicast")) {
            if (change.unicast) {
                refuse(word, _("%s names the flag a second time"));
            }
            // The value is checked before it is stored, so an empty "unicast=" is refused and not
            // taken for off.
            if (!same_word(value, "on") && !same_word(value, "off")) {
                refuse(word, _("%s takes on or off"));
            }
            change.unicast = same_word(value, "on");
            continue;
        }
        // The size test keeps a bare "PORT_" out and guarantees at least one character after the
        // prefix.
        const auto port = key.size() > kRowPrefix.size() &&
                                  same_word(key.substr(0, kRowPrefix.size()), kRowPrefix)
                              ? port_number(key.substr(kRowPrefix.size()))
                              : std::nullopt;
        // Also the end of words that only lack their value, such as "unicast" or "PORT_3" alone.
        if (equals == std::string::npos || !port) {
            refuse(word, _("%s is not a word of set: PORT_1 to PORT_8=LIST, unicast=on|off, "
                           "defaults, clear or groups LIST..."));
        }
        const int r = static_cast<int>(*port) - 1;
        if (change.rows[static_cast<std::size_t>(r)]) {
            refuse(word, _("%s names %s a second time"), row_name(r));
        }
        const auto row = parse_ports(r, value);
        if (!row) {
            refuse(word, _(kBadRowList));
        }
        change.rows[static_cast<std::size_t>(r)] = row;
    }
    // Needed again after the loop: when "groups" is the last word, no later word has made the
    // check.
    groups_end();
    return change;
}

void apply(const VlanChange& change, EepromImage& image) {
    // The pattern comes first because it covers the whole matrix; rows and the flag then override
    // it, so "clear PORT_1=all" leaves port 1 with every port and the others alone.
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

std::optional<std::vector<MatrixRow>> groups_of(std::span<const std::uint8_t> image) {
    std::array<MatrixRow, kPortCount> rows{};
    for (int r = 0; r < kPortCount; ++r) {
        const std::size_t at = portmaskaddress(r);
        // The span may be shorter than a whole image, as a short file's is; without every row's
        // byte there is no answer.
        if (at >= image.size()) {
            return std::nullopt;
        }
        rows[static_cast<std::size_t>(r)] = decoderow(r, image[at]);
    }
    std::vector<MatrixRow> groups;
    for (int r = 0; r < kPortCount; ++r) {
        const MatrixRow& row = rows[static_cast<std::size_t>(r)];
        if (!row[static_cast<std::size_t>(r)]) {
            return std::nullopt;
        }
        // Each member must have exactly this row. If port 1 has 1-2 but port 2 has 1-3, the rows
        // overlap without being a group, and the result is empty.
        for (int c = 0; c < kPortCount; ++c) {
            if (row[static_cast<std::size_t>(c)] && rows[static_cast<std::size_t>(c)] != row) {
                return std::nullopt;
            }
        }
        // The members of a group share one row, so only its first port adds it; that gives the
        // order by first port.
        if (std::find(groups.begin(), groups.end(), row) == groups.end()) {
            groups.push_back(row);
        }
    }
    return groups;
}

std::string port_list(const MatrixRow& row) {
    std::string text;
    for (int c = 0; c < kPortCount;) {
        if (!row[static_cast<std::size_t>(c)]) {
            ++c;
            continue;
        }
        int last = c;
        // Extends the run while the next port is a member. For 1-4,7: c = 0 runs to last = 3 and
        // writes "1-4", then c = 6 stands alone and writes ",7". A row without members gives an
        // empty text.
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
