// SPDX-License-Identifier: GPL-2.0-or-later
// Text as a terminal shows it: a Chinese character takes two columns, any other one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace q7352::cli {

// text with each of its lines broken to fit width columns: at blanks, and between Chinese
// characters.
std::string wrapped(std::string_view text, std::size_t width);

// The columns that text takes on a terminal.
std::size_t columns(std::string_view text);

// text followed by blanks up to width columns, for a column of labels.
std::string padded(std::string_view text, std::size_t width);

} // namespace q7352::cli
