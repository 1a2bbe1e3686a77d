// SPDX-License-Identifier: GPL-2.0-or-later
// A file descriptor that closes itself: whatever way a function leaves, early on an error
// or at its end, the descriptor it opened goes with it.
#pragma once

#include <cerrno>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace q7352 {

class FileDescriptor {
public:
    FileDescriptor() = default;
    // Takes fd over; -1, as a failed open returns it, holds nothing.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~FileDescriptor() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }

    // Closes the descriptor held, if any, and takes fd over.
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

    // Closes it now and says how that went: on some file systems a write fails only here.
    std::error_code close() {
        if (valid() && ::close(release()) != 0) {
            return {errno, std::generic_category()};
        }
        return {};
    }

private:
    int fd_ = -1;
};

} // namespace q7352
