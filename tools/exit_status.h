// SPDX-License-Identifier: GPL-2.0-or-later
// How the tools end: their exit statuses, which the window reads to tell the operator.
#pragma once

namespace q7352 {

// romdump after a run that read every cell: a silent chip reads as ff and is no failure.
inline constexpr int kReaderDone = 0;
// romburn, with the statuses of the switch's own writer: 1 when every cell was written (every
// one that --cells named), 0 when there was no "97.dat" to write (the bus untouched); then
// the EEPROM that stopped acknowledging its address, the cells from there on not written.
inline constexpr int kNoImageFile = 0;
inline constexpr int kAllCellsWritten = 1;
inline constexpr int kNoAcknowledge = 2;
// Either tool, nothing touched: the bus could not be opened, or another run or driver holds
// it.
inline constexpr int kPortUnavailable = 3;
inline constexpr int kPortInUse = 4;
// romdump, when the adapter told of a transfer that failed in mid-read, or the port of an
// access that failed (an adapter unplugged): the cells could not all be read, and temp.dat
// holds zeros, which no read takes for the switch's image.
inline constexpr int kReadBrokenOff = 5;
// Either tool, nothing touched either: its help or version printed, or an argument that it
// does not take refused (sysexits' EX_USAGE).
inline constexpr int kAnswered = 0;
inline constexpr int kBadUsage = 64;

} // namespace q7352
