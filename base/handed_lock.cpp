// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/handed_lock.h"

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>

namespace q7352 {

bool lock_handed_down(int fd) {
    const char* named = std::getenv(kHeldLockVariable);
    if (named == nullptr) {
        return false;
    }
    const std::string_view text(named);
    int held = -1;
    // The whole text must be one number: "7x" yields 7 but stops short of the end, so it is
    // refused below.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), held);
    struct stat mine {};
    struct stat handed {};
    // The flock comes last, so a descriptor on another file is not locked; it succeeds again where
    // this open file already holds the lock, and fails without waiting where another does.
    return error == std::errc() && end == text.data() + text.size() && held >= 0 &&
           ::fstat(fd, &mine) == 0 && ::fstat(held, &handed) == 0 && mine.st_dev == handed.st_dev &&
           mine.st_ino == handed.st_ino && ::flock(held, LOCK_EX | LOCK_NB) == 0;
}

} // namespace q7352
