// SPDX-License-Identifier: GPL-2.0-or-later
// Which I/O ports are a parallel port's, from the kernel's list of I/O port ranges
// (/proc/ioports): allowio grants those and no others, and direct I/O drives no other.
#pragma once

#include <string_view>
#include <vector>

namespace q7352 {

struct PortRange {
    unsigned long first;
    unsigned long last; // included
    bool operator==(const PortRange&) const = default;
};

// The bases of the PC's parallel ports from the start, for a kernel that lists none.
inline constexpr unsigned long kStandardBases[] = {0x378, 0x278, 0x3BC};

// The ranges that a listing in the form of /proc/ioports ("  0378-037a : parport0", two
// blanks more for each level of nesting) gives to parport0, parport1 and so on, at any
// depth. Lines of any other form are passed over, and so are zero ranges: a reader without
// CAP_SYS_ADMIN is shown every range as 0000-0000.
std::vector<PortRange> parallel_port_ranges(std::string_view listing);

// The ranges of the kernel's own list, /proc/ioports, read now; none when it can't be read.
std::vector<PortRange> listed_parallel_ports();

// The bases that may be granted: those of the listed ranges that hold all three registers,
// or the standard bases when no range is listed.
std::vector<unsigned long> grantable_bases(const std::vector<PortRange>& listed);

} // namespace q7352
