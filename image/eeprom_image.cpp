// SPDX-License-Identifier: GPL-2.0-or-later
#include "image/eeprom_image.h"

#include <algorithm>

namespace q7352 {

bool goodread(std::span<const std::uint8_t> bytes) {
    // The size test must come first: std::equal reads as many bytes as the signature has and does
    // not check where the span ends.
    return bytes.size() >= kSignature.size() &&
           std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
}

std::uint8_t encoderow(int r, const MatrixRow& row) {
    unsigned result = kPortmaskMarker;
    unsigned weight = 1;
    for (int c = 0; c < kPortCount; ++c) {
        if (c == r) {
            // Skipping before weight doubles leaves no gap in the mask: for r = 2 with only
            // columns 0 and 3 set, column 3 adds 4, giving 0x85.
            continue;
        }
        if (row[c]) {
            result += weight;
        }
        weight *= 2;
    }
    return static_cast<std::uint8_t>(result);
}

MatrixRow decoderow(int r, std::uint8_t value) {
    MatrixRow row{};
    unsigned rest = value;
    for (int c = 0; c < kPortCount; ++c) {
        if (c == r) {
            row[c] = true;
            // No bit is used up here, so 0x85 for r = 2 gives columns 0, 2 and 3.
            continue;
        }
        row[c] = (rest & 1u) != 0;
        rest /= 2;
    }
    return row;
}

void applypattern(EepromImage& image, MatrixPattern pattern) {
    const std::uint8_t mask =
        pattern == MatrixPattern::AllMembers ? kAllMembersMask : kNoMembersMask;
    // Only the masks and the unicast byte change; the signature and all other cells keep their
    // values.
    for (int r = 0; r < kPortCount; ++r) {
        image[portmaskaddress(r)] = mask;
    }
    image[kUnicastVlanAddress] = kUnicastVlanOff;
}

std::vector<std::size_t> differingcells(const EepromImage& set, const EepromImage& read) {
    std::vector<std::size_t> cells;
    for (std::size_t i = 0; i < set.size(); ++i) {
        if (set[i] != read[i]) {
            cells.push_back(i);
        }
    }
    return cells;
}

} // namespace q7352
