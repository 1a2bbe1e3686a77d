// A port's lock that a program holds across several runs of the tools (vlanctl's set: its
// read, its write and its check) and hands down to each tool it starts: the descriptor that
// holds the lock stays open in the tool, and Q7352_HELD_LOCK names it. A tool that finds its
// port's lock held goes on only when that descriptor is what holds it.
#pragma once

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>

namespace q7352 {

inline constexpr char kHeldLockVariable[] = "Q7352_HELD_LOCK";

// Whether the lock on the file that fd is open on is held by the descriptor handed down: the
// one that Q7352_HELD_LOCK names is open on the same file and holds its lock. Any other
// descriptor hands down nothing: one on another file, or one that holds no lock while
// another run does. A descriptor on the file that nobody holds takes the lock here.
inline bool lock_handed_down(int fd) {
    const char* named = std::getenv(kHeldLockVariable);
    if (named == nullptr) {
        return false;
    }
    const std::string_view text(named);
    int held = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), held);
    struct stat mine {};
    struct stat handed {};
    return error == std::errc() && end == text.data() + text.size() && held >= 0 &&
           ::fstat(fd, &mine) == 0 && ::fstat(held, &handed) == 0 && mine.st_dev == handed.st_dev &&
           mine.st_ino == handed.st_ino && ::flock(held, LOCK_EX | LOCK_NB) == 0;
}

} // namespace q7352
