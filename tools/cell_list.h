// SPDX-License-Identifier: GPL-2.0-or-later
// The cells that romburn writes when it is told which, in its --cells=LIST option: decimal
// cell numbers 0 to 127 and ranges such as 13-20, separated by commas, in rising order and
// each cell once, so that the list reads as the order on the wire. Started without it, as
// the window and allowio start it, romburn writes every cell.
#pragma once

#include "base/message_text.h"
#include "image/eeprom_image.h"
#include "link/setting_text.h"

#include <cstddef>
#include <numeric>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace q7352 {

inline constexpr std::string_view kCellsOption = "--cells=";

struct CellList {
    std::vector<std::size_t> cells; // rising
    std::string error;              // why the text is no list; empty when it is one
};

// Cells 0 to 127, as romburn writes them without arguments.
inline std::vector<std::size_t> every_cell() {
    std::vector<std::size_t> cells(kImageSize);
    std::iota(cells.begin(), cells.end(), std::size_t{0});
    return cells;
}

namespace cell_list_detail {

// Reads a cell number: decimal, 0 to 127, in 3 digits at most (0127 is no cell). Returns
// why the text is none, or nothing.
inline std::string cell_number(std::string_view text, std::size_t& cell) {
    if (text.empty()) {
        return _("a cell number is missing");
    }
    unsigned number = 0;
    if (text.size() > 3 || !parse_count(text, number)) {
        return filled(_("%s is no cell number (decimal, 0 to 127)"), q7352::quoted(text));
    }
    if (number >= kImageSize) {
        return filled(_("there is no cell %s: the cells are 0 to 127"), text);
    }
    cell = number;
    return {};
}

} // namespace cell_list_detail

inline CellList parse_cell_list(std::string_view text) {
    CellList list;
    if (text.empty()) {
        list.error = _("it names no cell");
        return list;
    }
    for (const std::string_view item : split(text, ',')) {
        const std::size_t dash = item.find('-');
        std::size_t first = 0;
        list.error = cell_list_detail::cell_number(item.substr(0, dash), first);
        std::size_t last = first;
        if (list.error.empty() && dash != std::string_view::npos) {
            list.error = cell_list_detail::cell_number(item.substr(dash + 1), last);
        }
        if (list.error.empty() && last < first) {
            list.error = filled(_("the range %s runs backwards"), item);
        }
        if (list.error.empty() && !list.cells.empty() && first <= list.cells.back()) {
            list.error = first == list.cells.back()
                             ? filled(_("cell %s is named twice"), first)
                             : filled(_("%s comes after %s: the cells go in rising order"), item,
                                      list.cells.back());
        }
        if (!list.error.empty()) {
            list.cells.clear();
            return list;
        }
        for (std::size_t cell = first; cell <= last; ++cell) {
            list.cells.push_back(cell);
        }
    }
    return list;
}

// The list of rising cells, each run of neighbours as a range: 2,13-14,127.
inline std::string cell_list_text(std::span<const std::size_t> cells) {
    std::string text;
    for (std::size_t k = 0; k < cells.size();) {
        std::size_t run = k;
        while (run + 1 < cells.size() && cells[run + 1] == cells[run] + 1) {
            ++run;
        }
        text += (text.empty() ? "" : ",") + std::to_string(cells[k]) +
                (run > k ? "-" + std::to_string(cells[run]) : "");
        k = run + 1;
    }
    return text;
}

} // namespace q7352
