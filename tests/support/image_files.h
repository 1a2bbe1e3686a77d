// The image files that the tools read and write (97.dat, temp.dat) and the EEPROM's cell
// file, as the tests fill and check them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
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

} // namespace q7352::testing
