// SPDX-License-Identifier: GPL-2.0-or-later
// The image files that the tools read and write (97.dat, temp.dat) and the EEPROM's cell
// file, as the tests fill and check them, and the table that the tools print of an image.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace q7352::testing {

using Bytes = std::vector<std::uint8_t>;

// The whole file; empty when there is none.
inline Bytes contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void store(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

// An image whose every cell differs from its neighbours and from a blank chip's 0xFF and,
// all but one (0x80), looks different in the fixed and the shifted form; cells 0 and 1
// hold the switch's signature.
inline Bytes test_image() {
    Bytes image(128);
    for (std::size_t k = 0; k < image.size(); ++k) {
        image[k] = static_cast<std::uint8_t>(k * 37 + 11);
    }
    image[0] = 0x55;
    image[1] = 0x99;
    return image;
}

inline constexpr char kHeader[] =
    " #  data #  data #  data #  data #  data #  data #  data #  data #  data #  data\n";

// A tool's table: the header, then "%3d %3x " (romdump) or "%3x %3x " (romburn) a cell.
inline std::string table(const Bytes& image, bool decimal_index) {
    std::string text = kHeader;
    for (std::size_t k = 0; k < image.size(); ++k) {
        char entry[48];
        std::snprintf(entry, sizeof entry, decimal_index ? "%3zu %3x " : "%3zx %3x ", k,
                      static_cast<unsigned>(image[k]));
        text += entry;
    }
    return text;
}

} // namespace q7352::testing
