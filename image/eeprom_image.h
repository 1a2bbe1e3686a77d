// SPDX-License-Identifier: GPL-2.0-or-later
// The switch's whole configuration: the 128 cells of its two-wire EEPROM, and the
// bytes of it that the window interprets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace q7352 {

inline constexpr std::size_t kImageSize = 128;

// Byte i is the content of EEPROM cell i.
using EepromImage = std::array<std::uint8_t, kImageSize>;

// A read from the switch is accepted only when it begins with these two bytes.
inline constexpr std::size_t kSignatureAddress = 0;
inline constexpr std::array<std::uint8_t, 2> kSignature = {0x55, 0x99};

// The good-read test: the bytes begin with the signature. Fewer than two bytes fail it.
bool goodread(std::span<const std::uint8_t> bytes);

// `unicastvlan`: VLAN configuration applies to unicast frames.
inline constexpr std::size_t kUnicastVlanAddress = 2;
inline constexpr std::uint8_t kUnicastVlanOn = 0x01;
inline constexpr std::uint8_t kUnicastVlanOff = 0x00;

// 0x01 reads as on; 0x00, and any other value, as off.
constexpr bool unicastvlanon(std::uint8_t value) {
    return value == kUnicastVlanOn;
}

// The byte page shows bytes 0 to 53, each labelled with its address; the rest are carried
// unseen.
inline constexpr std::size_t kShownByteCount = 54;

inline constexpr int kPortCount = 8;

// `portmask` of row r (port r + 1) lives at 13 + r: port 1 at 13, port 8 at 20.
inline constexpr std::size_t kFirstPortmaskAddress = 13;
constexpr std::size_t portmaskaddress(int row) {
    return kFirstPortmaskAddress + static_cast<std::size_t>(row);
}

// Bit 7 of a port mask carries no membership; an encoded row always has it set.
inline constexpr std::uint8_t kPortmaskMarker = 0x80;
inline constexpr std::uint8_t kAllMembersMask = 0xFF;
inline constexpr std::uint8_t kNoMembersMask = 0x80;

// member[r][c] for one row r: port c + 1 belongs to port r + 1's VLAN.
using MatrixRow = std::array<bool, kPortCount>;

// The mask byte of row r. Bit k is column k for k < r and column k + 1 for k >= r; the
// diagonal entry row[r] is not read.
std::uint8_t encoderow(int r, const MatrixRow& row);

// The memberships that bits 0 to 6 of value give row r; bit 7 plays no part. The
// diagonal entry, which the mask does not carry, comes back true: a port is always a
// member of its own VLAN.
MatrixRow decoderow(int r, std::uint8_t value);

// The two whole-matrix settings: every port in every VLAN (restore defaults), or every
// port alone (re-set). Both turn `unicastvlan` off.
enum class MatrixPattern { AllMembers, NoMembers };

void applypattern(EepromImage& image, MatrixPattern pattern);

// The addresses whose bytes differ between what was set and what was read back, in
// ascending order.
std::vector<std::size_t> differingcells(const EepromImage& set, const EepromImage& read);
// A message about cells names this many at most and counts the rest.
inline constexpr std::size_t kCellsNamed = 4;

} // namespace q7352
