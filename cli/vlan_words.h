// SPDX-License-Identifier: GPL-2.0-or-later
// The words that name a change of the VLAN configuration, and the lists of ports in them.
#pragma once

#include "image/eeprom_image.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace q7352::cli {

// What a set names: a whole-matrix pattern first, then rows and the flag. Everything else
// goes back to the switch as read.
struct VlanChange {
    std::optional<MatrixPattern> pattern;
    std::array<std::optional<MatrixRow>, kPortCount> rows;
    std::optional<bool> unicast;
};

// The words of a set: PORT_n=LIST, unicast=on|off, defaults, clear, and groups LIST...,
// each port of a group given the group for its VLAN. Throws a Failure with kBadCommandLine
// for a word it does not take.
VlanChange parse_change(const std::vector<std::string>& words);

// A LIST of PORT_n=LIST for row r: ports and ranges separated by commas ("1,3-5"), "all",
// or "none", the port alone; the row's own port is always a member. Empty on a bad list.
std::optional<MatrixRow> parse_ports(int r, std::string_view list);

void apply(const VlanChange& change, EepromImage& image);

// The groups the matrix is made of, in the order of their first ports: each port in its
// own VLAN, and every member of a VLAN with that same VLAN. Empty when the matrix is not.
std::optional<std::vector<MatrixRow>> groups_of(std::span<const std::uint8_t> image);

// The members as ports and ranges: "1-4,7".
std::string port_list(const MatrixRow& row);

// "PORT_3".
std::string row_name(int r);

} // namespace q7352::cli
