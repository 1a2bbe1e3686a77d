// The lock that a run of a tool holds on its port from the opening to its end, where no
// driver keeps a second run off the port: direct I/O, where nothing stands between two
// programs on the same base, and i2c-dev, where any number of programs may talk to one
// chip's address. A second run finds the port busy instead of driving the same lines or
// interleaving its transfers with the first's.
#pragma once

#include "base/lock_file.h"

#include <string_view>

namespace q7352 {

// Takes the exclusive lock of "/run/lock/q7352-NAME.lock" without waiting, creating the
// file readable by all when it is missing, so that one user's file serves the runs of
// every other, or takes over the lock that the program that started this one handed down
// (base/handed_lock.h). The file stays when the run ends: the kernel lets go of the lock
// with the run, however it ends, and a file removed under a waiting run would let two runs
// hold locks.
TakenLock lock_run(std::string_view name);

} // namespace q7352
