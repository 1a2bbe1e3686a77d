// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/run_lock.h"

#include "base/message_text.h"

#include <string>
#include <sys/sysmacros.h>

namespace q7352 {

namespace {

// The system's folder for lock files, which every user may write into, each only removing
// their own files (sticky).
constexpr char kLockFolder[] = "/run/lock";
constexpr mode_t kLockMode = 0644;

} // namespace

TakenLock lock_run(std::string_view name) {
    const std::string path = std::string(kLockFolder) + "/q7352-" + std::string(name) + ".lock";
    return take_lock_file(
        path, {.shared_mode = kLockMode,
               .in_use = filled(_("in use by another run of a tool, which holds %s"), path)});
}

TakenLock lock_device(dev_t device) {
    return lock_run("char-" + std::to_string(::major(device)) + "-" +
                    std::to_string(::minor(device)));
}

} // namespace q7352
