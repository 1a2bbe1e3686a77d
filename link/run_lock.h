// SPDX-License-Identifier: GPL-2.0-or-later
// The lock that a run of a tool holds on its port from the opening to its end. Where no
// driver keeps a second run off the port (direct I/O, where nothing stands between two
// programs on the same base, and i2c-dev, where any number of programs may talk to one
// chip's address), a second run finds the port busy instead of driving the same lines or
// interleaving its transfers with the first's. Where a driver's claim does (ppdev, GPIO
// lines), the claim ends with each run, and only this lock, handed down, keeps another run
// from coming between a command's read, its write and its check.
#pragma once

#include "base/lock_file.h"

#include <string_view>
#include <sys/types.h>

namespace q7352 {

// Takes the exclusive lock of "/run/lock/q7352-NAME.lock" without waiting, creating the
// file readable by all when it is missing, so that one user's file serves the runs of
// every other, or takes over the lock that the program that started this one handed down
// (base/handed_lock.h). The file stays when the run ends: the kernel lets go of the lock
// with the run, however it ends, and a file removed under a waiting run would let two runs
// hold locks.
TakenLock lock_run(std::string_view name);

// lock_run of the character device itself, "char-MAJOR-MINOR" as /sys/dev/char names it:
// the same for every name, link or copy of its node.
TakenLock lock_device(dev_t device);

} // namespace q7352
