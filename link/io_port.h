// Direct port I/O (x86 Linux): inb and outb on the port's own three addresses.
#pragma once

#include <cstdint>

namespace q7352 {

// True when this process may already read the port at base, as after allowio granted it:
// a guarded read of the status register, which has no side effects on a parallel port.
// A refused read ends in the processor's fault and answers false; nothing crashes.
bool io_access_granted(std::uint16_t base);

} // namespace q7352
