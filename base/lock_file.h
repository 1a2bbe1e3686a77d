// SPDX-License-Identifier: GPL-2.0-or-later
// An exclusive lock on a lock file, taken without waiting, in a folder where others may
// plant something at the lock's name: a link is never followed, and anything but an
// ordinary file, a FIFO, a terminal or a device among it, is refused without being opened.
#pragma once

#include "base/file_descriptor.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace q7352 {

// What the lock file is to its users.
struct LockFileUse {
    // Every user's runs share the file, in a folder open to all and sticky: it is made
    // with these permissions whatever the umask took away, so that one user's file serves
    // the runs of every other, and only its owner or root may remove what stands at its
    // name, a file that cannot be opened among it. Without this, the file is made with
    // 0666 less the umask, and the messages say to remove what stands in the way.
    std::optional<mode_t> shared_mode{};
    // The holder keeps a record in the file: it is opened for writing too, not for reading
    // alone, which is all the lock needs; and one with other links is refused, for a file
    // elsewhere would be overwritten.
    bool keeps_record = false;
    // The run that made the file may remove it again: a file removed between two steps of
    // the opening is made anew, and a lock got on a file that is no longer at its name is
    // let go and taken again.
    bool removable = false;
    // What the lock held by another run is told as.
    std::string in_use{};
};

struct TakenLock {
    FileDescriptor fd;    // holds the lock; invalid when it is not held
    bool created = false; // the file was made by this opening
    bool busy = false;    // not held, for another run holds it
    std::string error;    // why it is not held, one line; empty when it is
};

// Opens path, creating it when missing, and locks it exclusively; or goes on under the lock
// that the program that started this one holds on the file and handed down
// (base/handed_lock.h). A file found at path is opened only when it is an ordinary file.
TakenLock take_lock_file(const std::filesystem::path& path, const LockFileUse& use);

} // namespace q7352
