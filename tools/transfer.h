// SPDX-License-Identifier: GPL-2.0-or-later
// What a program that starts the tools relies on to read and write the switch through
// them, besides their exit statuses: how a read runs the reader, and how long after the
// writer the chip may still be storing.
#pragma once

#include "tools/exit_status.h"

#include <chrono>

namespace q7352 {

// A read runs the reader until its temp.dat passes the good-read test, this many times at
// most, pausing between runs.
inline constexpr int kRunsPerRead = 7;
inline constexpr std::chrono::milliseconds kPauseBetweenRuns{2000};

// How long after the writer has ended the switch is read back. The writer ends right after
// its last byte's stop, and the chip goes on storing that byte for up to 10 ms, answering
// nothing and reading as ff meanwhile. The writer itself gives up on a chip silent for
// 20 ms, so no cycle that it got through lasts longer; 50 ms clears that with room to spare
// and goes unnoticed next to the write itself.
inline constexpr std::chrono::milliseconds kWriteSettle{50};

} // namespace q7352
