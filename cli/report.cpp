// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/report.h"

#include "base/message_text.h"
#include "cli/terminal_text.h"
#include "cli/vlan_words.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace q7352::cli {

namespace {

// Two digits and the closing null fill the buffer exactly: 6 becomes "06", 255 becomes "FF".
std::string hex(std::uint8_t byte) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(byte));
    return text;
}

// The show functions take bytes of any length, such as a short file, and ask this before they read
// a cell. What lies past the end is left out of the output, not guessed.
bool holds(std::span<const std::uint8_t> bytes, std::size_t address) {
    return address < bytes.size();
}

std::string flag_text(std::uint8_t byte) {
    return unicastvlanon(byte) ? "on" : "off";
}

// The text form of a row's members; ports_of is the JSON form of the same decoded row.
std::string members(int r, std::uint8_t mask) {
    return port_list(decoderow(r, mask));
}

// The members as a list of port numbers.
nlohmann::ordered_json ports_of(const MatrixRow& row) {
    // Made an array at once, so a row without members is told as [] and not as null. Columns count
    // from 0 and ports from 1, hence the c + 1 below.
    nlohmann::ordered_json ports = nlohmann::ordered_json::array();
    for (int c = 0; c < kPortCount; ++c) {
        if (row[static_cast<std::size_t>(c)]) {
            ports.push_back(c + 1);
        }
    }
    return ports;
}

// {"rows": {"PORT_n": {FIRST: [...], SECOND: [...]}}, "unicast": {FIRST: b, SECOND: b} or
// null}: the rows and the flag that differ between two images, each side under its name.
nlohmann::ordered_json row_differences(std::span<const std::uint8_t> first, const char* first_name,
                                       std::span<const std::uint8_t> second,
                                       const char* second_name) {
    // No address is tested here, unlike in the show functions: both sides must reach every row's
    // cell and the unicast cell. The callers pass whole images.
    nlohmann::ordered_json told;
    told["rows"] = nlohmann::ordered_json::object();
    for (int r = 0; r < kPortCount; ++r) {
        const std::size_t at = portmaskaddress(r);
        // The decoded rows are compared, not the bytes. Two bytes that decode to the same members
        // are no difference here, though cell_differences still lists them.
        if (decoderow(r, first[at]) != decoderow(r, second[at])) {
            told["rows"][row_name(r)] = {{first_name, ports_of(decoderow(r, first[at]))},
                                         {second_name, ports_of(decoderow(r, second[at]))}};
        }
    }
    // Null is set first, so the key is there even when the flag is the same on both sides.
    told["unicast"] = nullptr;
    if (unicastvlanon(first[kUnicastVlanAddress]) != unicastvlanon(second[kUnicastVlanAddress])) {
        told["unicast"] = {{first_name, unicastvlanon(first[kUnicastVlanAddress])},
                           {second_name, unicastvlanon(second[kUnicastVlanAddress])}};
    }
    return told;
}

// [{"cell": n, FIRST: "XX", SECOND: "XX"}, ...]
nlohmann::ordered_json cell_differences(const EepromImage& first, const char* first_name,
                                        const EepromImage& second, const char* second_name) {
    // Every differing byte is listed whatever it means, so this also covers cells that belong to
    // no row and not to the flag.
    nlohmann::ordered_json cells = nlohmann::ordered_json::array();
    for (const std::size_t i : differingcells(first, second)) {
        cells.push_back({{"cell", i}, {first_name, hex(first[i])}, {second_name, hex(second[i])}});
    }
    return cells;
}

constexpr std::size_t kBytesPerLine = 16;

// The column of show's labels: "signature", "unicast", the rows' names.
constexpr std::size_t kLabelColumns = 11;

// The column of characters as i2cdump shows it: 00 and FF, the blank and erased cells, as
// '.', any other byte that is no printable ASCII as '?'.
char shown_character(std::uint8_t byte) {
    // Taken before the test for printable characters, which would turn both into '?'.
    if (byte == 0x00 || byte == 0xFF) {
        return '.';
    }
    // Compared by number and not with isprint, so the locale has no say. 0x55 is shown as 'U',
    // 0x99 as '?'.
    return byte < 0x20 || byte >= 0x7F ? '?' : static_cast<char>(byte);
}

// The bytes as i2cdump prints a chip: a heading of the columns, then sixteen a line behind
// the line's first address in hex, and the same bytes as characters.
std::string byte_lines(std::span<const std::uint8_t> bytes) {
    // Four blanks, as wide as the "00: " that begins each line below, so that the headings stand
    // over their bytes.
    std::string text = "    ";
    std::string characters;
    for (std::size_t column = 0; column < kBytesPerLine; ++column) {
        char label[4];
        std::snprintf(label, sizeof label, "%2zX ", column);
        text += label;
        characters += "0123456789ABCDEF"[column];
    }
    text += "   " + characters + "\n";
    for (std::size_t first = 0; first < bytes.size(); first += kBytesPerLine) {
        // A size_t has at most 16 hex digits on a 64-bit machine; with the colon, the blank and
        // the null that makes 19, which fits.
        char label[24];
        std::snprintf(label, sizeof label, "%02zX: ", first);
        text += label;
        std::string row;
        // Always runs over sixteen columns. Past the end, three blanks stand in for a byte, which
        // keeps the characters in their column: of 20 bytes, the second line shows 4 and pads 12.
        for (std::size_t i = first; i < first + kBytesPerLine; ++i) {
            text += i < bytes.size() ? hex(bytes[i]) + " " : "   ";
            if (i < bytes.size()) {
                row += shown_character(bytes[i]);
            }
        }
        text += "   " + row + "\n";
    }
    return text;
}

} // namespace

// Builds the readable form from the top down and leaves out each line whose cell the bytes don't
// reach. Nothing here depends on a good signature; the caller has to judge that.
std::string show_text(std::span<const std::uint8_t> bytes, bool with_bytes) {
    // TRANSLATORS: show's labels stand in a column of 10; the rows' names are PORT_1 to 8.
    std::string text = padded(_("signature"), kLabelColumns - 1);
    // Each byte brings its own leading blank, so the label is padded to one column less: 10 and 1
    // make the 11 of the other lines.
    for (std::size_t i = 0; i < kSignature.size() && holds(bytes, i); ++i) {
        text += " " + hex(bytes[i]);
    }
    text += "\n";
    if (holds(bytes, kUnicastVlanAddress)) {
        text += padded(_("unicast"), kLabelColumns) +
                filled(_("%s (VLAN configuration applies to unicast frames)"),
                       flag_text(bytes[kUnicastVlanAddress])) +
                "\n";
    }
    // TRANSLATORS: the heading of the rows: each row is a port's VLAN, the columns its
    // members 1 to 8.
    text += padded(_("VLAN of"), kLabelColumns) + "1 2 3 4 5 6 7 8  " + _("members") + "\n";
    // Ends at the first row whose cell is missing, so a short file shows fewer rows under the same
    // heading.
    for (int r = 0; r < kPortCount && holds(bytes, portmaskaddress(r)); ++r) {
        const MatrixRow row = decoderow(r, bytes[portmaskaddress(r)]);
        text += padded(row_name(r), kLabelColumns);
        for (const bool member : row) {
            text += member ? "x " : ". ";
        }
        // Eight marks of two characters and this blank make 17, the width of the heading's "1 2 3
        // 4 5 6 7 8" and its two blanks, so the lists begin under "members".
        text += " " + port_list(row) + "\n";
    }
    if (const auto groups = groups_of(bytes)) {
        text += padded(_("groups"), kLabelColumns - 1);
        for (const MatrixRow& group : *groups) {
            text += " " + port_list(group);
        }
        text += "\n";
    }
    if (with_bytes) {
        // Taking more from a span than it holds is undefined, hence the smaller of the two counts.
        text += byte_lines(bytes.first(std::min(bytes.size(), kShownByteCount)));
    }
    return text;
}

// Decodes nothing and shows all the bytes, where show_text stops at kShownByteCount. A missing
// signature changes only the first line.
std::string raw_text(std::span<const std::uint8_t> bytes) {
    return std::string(goodread(bytes)
                           ? _("the bytes as read, beginning with the signature 55 99")
                           : _("not a configuration: the bytes as read do not begin with the "
                               "signature 55 99")) +
           "\n" + byte_lines(bytes);
}

// Follows show_text's rules for short input: without its cell, the unicast key is absent rather
// than null, and rows holds only the rows reached.
std::string show_json(std::span<const std::uint8_t> bytes) {
    nlohmann::ordered_json image;
    image["signature"] = nlohmann::json::array();
    for (std::size_t i = 0; i < kSignature.size() && holds(bytes, i); ++i) {
        image["signature"].push_back(hex(bytes[i]));
    }
    image["signature_ok"] = goodread(bytes);
    if (holds(bytes, kUnicastVlanAddress)) {
        image["unicast"] = unicastvlanon(bytes[kUnicastVlanAddress]);
    }
    image["rows"] = nlohmann::ordered_json::object();
    for (int r = 0; r < kPortCount && holds(bytes, portmaskaddress(r)); ++r) {
        image["rows"][row_name(r)] = ports_of(decoderow(r, bytes[portmaskaddress(r)]));
    }
    // Null stays when groups_of has no answer, the case in which show_text prints no line of
    // groups.
    image["groups"] = nullptr;
    if (const auto groups = groups_of(bytes)) {
        image["groups"] = nlohmann::ordered_json::array();
        for (const MatrixRow& group : *groups) {
            image["groups"].push_back(ports_of(group));
        }
    }
    // All the bytes go in, without show_text's limit, so a script can rebuild the input from them.
    image["bytes"] = nlohmann::json::array();
    for (const std::uint8_t byte : bytes) {
        image["bytes"].push_back(hex(byte));
    }
    return image.dump() + "\n";
}

// Goes over the rows, then the flag, then whatever else differs, and returns empty text when the
// images are equal.
std::string changes(const EepromImage& before, const EepromImage& after) {
    std::string text;
    // Marks the cells told by meaning, so the last loop doesn't tell them a second time as bare
    // bytes.
    std::vector<bool> told(before.size(), false);
    for (int r = 0; r < kPortCount; ++r) {
        const std::size_t at = portmaskaddress(r);
        // Bytes are compared here, not decoded rows as in row_differences. A byte that changes
        // without changing the members still gets its line, with the same list on both sides.
        if (before[at] != after[at]) {
            text +=
                // TRANSLATORS: "PORT_2: 1,2 -> 1-4 (byte 14: 06 -> 0F)", a row's members
                // before and after, then its byte.
                filled(_("%s: %s -> %s (byte %s: %s -> %s)"), row_name(r), members(r, before[at]),
                       members(r, after[at]), at, hex(before[at]), hex(after[at])) +
                "\n";
            told[at] = true;
        }
    }
    // Also compared as bytes: a change between two values that both mean on reads "on -> on", and
    // the bytes behind it show what happened.
    if (before[kUnicastVlanAddress] != after[kUnicastVlanAddress]) {
        text += filled(_("unicast: %s -> %s (byte %s: %s -> %s)"),
                       flag_text(before[kUnicastVlanAddress]),
                       flag_text(after[kUnicastVlanAddress]), kUnicastVlanAddress,
                       hex(before[kUnicastVlanAddress]), hex(after[kUnicastVlanAddress])) +
                "\n";
        told[kUnicastVlanAddress] = true;
    }
    for (const std::size_t i : differingcells(before, after)) {
        if (!told[i]) {
            text += filled(_("byte %s: %s -> %s"), i, hex(before[i]), hex(after[i])) + "\n";
        }
    }
    return text;
}

nlohmann::ordered_json changes_json(const EepromImage& before, const EepromImage& after) {
    nlohmann::ordered_json told = row_differences(before, "before", after, "after");
    told["cells"] = cell_differences(before, "before", after, "after");
    return told;
}

// Adds the result to the object the caller began, taken by value, so the caller's keys come first
// in the output. An empty written means that no write took place, which is not the same as a write
// of 0 cells.
nlohmann::ordered_json write_json(nlohmann::ordered_json given, const EepromImage& before,
                                  const EepromImage& after, std::optional<std::size_t> written,
                                  bool dry_run) {
    given["written"] = written.has_value();
    given["dry_run"] = dry_run;
    given["cells_written"] = written.value_or(0);
    // Tests whether there was a write, not how many cells it stored. When the image was already in
    // place, written may be 0, and this still says 128, since the check compares all cells.
    given["checked"] = written ? kImageSize : 0;
    given["changes"] = changes_json(before, after);
    return given;
}

void print_json(const nlohmann::ordered_json& object) {
    std::fputs((object.dump() + "\n").c_str(), stdout);
}

nlohmann::ordered_json differences_json(const EepromImage& switch_image,
                                        std::span<const std::uint8_t> file) {
    // The file is laid over a copy of the switch's image, so cells past a short file's end are
    // equal and never count as differences: 16 bytes compare cells 0 to 15. The copy checks no
    // bounds, so the file must not be longer than the image.
    EepromImage compared = switch_image;
    std::copy(file.begin(), file.end(), compared.begin());
    nlohmann::ordered_json told;
    told["cells"] = cell_differences(switch_image, "switch", compared, "file");
    // Taken apart and added key by key so that cells stands first; changes_json puts it last.
    const nlohmann::ordered_json rows = row_differences(switch_image, "switch", compared, "file");
    told["rows"] = rows["rows"];
    told["unicast"] = rows["unicast"];
    return told;
}

// The text form of differences_json, with the same overlay and the same limit on the file's
// length.
std::string differences(const EepromImage& switch_image, std::span<const std::uint8_t> file) {
    EepromImage compared = switch_image;
    std::copy(file.begin(), file.end(), compared.begin());
    const std::vector<std::size_t> cells = differingcells(switch_image, compared);
    // Equal cells mean equal rows and an equal flag, so nothing further needs comparing, and empty
    // text tells the caller there is no difference.
    if (cells.empty()) {
        return {};
    }
    std::string text;
    for (const std::size_t i : cells) {
        text +=
            filled(_("cell %s: switch %s, file %s"), i, hex(switch_image[i]), hex(compared[i])) +
            "\n";
    }
    // The cells are already listed above; a row is added only when its members differ, not merely
    // its byte. The flag below follows the same rule.
    for (int r = 0; r < kPortCount; ++r) {
        const std::size_t at = portmaskaddress(r);
        const std::string in_switch = members(r, switch_image[at]);
        const std::string in_file = members(r, compared[at]);
        if (in_switch != in_file) {
            text += filled(_("%s: switch %s, file %s"), row_name(r), in_switch, in_file) + "\n";
        }
    }
    if (unicastvlanon(switch_image[kUnicastVlanAddress]) !=
        unicastvlanon(compared[kUnicastVlanAddress])) {
        text +=
            filled(_("unicast: switch %s, file %s"), flag_text(switch_image[kUnicastVlanAddress]),
                   flag_text(compared[kUnicastVlanAddress])) +
            "\n";
    }
    return text;
}

} // namespace q7352::cli
