// SPDX-License-Identifier: GPL-2.0-or-later
// Direct port I/O (x86 Linux): inb and outb on the port's own three addresses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace q7352 {

// The base of an io: setting, "0x378": hexadecimal, with the port's three addresses below
// 0x10000.
bool parse_io_base(std::string_view argument, std::uint16_t& base);

// True when this process may already read the port at base, as after allowio granted it:
// a guarded read of the status register, which has no side effects on a parallel port.
// A refused read ends in the processor's fault and answers false; nothing crashes.
bool io_access_granted(std::uint16_t base);

// Why this machine has no direct port I/O at all (not an x86 PC, or a kernel built
// without ioperm), or empty when it has one. Asks the kernel to take away an access that
// was never given, which needs no privilege.
std::string direct_io_missing();

} // namespace q7352
