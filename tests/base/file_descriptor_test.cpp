// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/file_descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <utility>

namespace q7352 {
namespace {

bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

FileDescriptor opened() {
    return FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

// Each descriptor is closed once, by whichever holder has it last: a move hands it on, an
// assignment closes the one it replaces, and an early close says what the system said.
TEST(FileDescriptor, ClosesWhatItHoldsOnceByItsLastHolder) {
    int first = -1;
    int second = -1;
    {
        FileDescriptor a = opened();
        first = a.get();
        FileDescriptor b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.get(), first);

        FileDescriptor c = opened();
        second = c.get();
        c = std::move(b);
        EXPECT_FALSE(is_open(second)) << "the descriptor that the assignment replaced";
        EXPECT_EQ(c.get(), first);
        EXPECT_TRUE(is_open(first));
    }
    EXPECT_FALSE(is_open(first)) << "the last holder left its scope";

    FileDescriptor kept = opened();
    const int released = kept.release();
    EXPECT_FALSE(kept.valid());
    EXPECT_TRUE(is_open(released)) << "a released descriptor is the caller's";
    FileDescriptor closed_behind(released);
    ASSERT_EQ(::close(released), 0);
    EXPECT_EQ(closed_behind.close(), std::errc::bad_file_descriptor);
    EXPECT_FALSE(closed_behind.valid());
}

} // namespace
} // namespace q7352
