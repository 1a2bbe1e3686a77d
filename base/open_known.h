// SPDX-License-Identifier: GPL-2.0-or-later
// Opening a path that a user names only once it is known to be what it is taken for. An
// O_PATH descriptor, which no driver sees, is looked at with fstat; only a file of the kind
// wanted is opened, through that very descriptor (/proc/self/fd/N), so that nothing can put
// another file under the path between the look and the open. A watchdog's node opened only
// to find out that it is no I²C adapter has already been armed. A file made anew is made
// where nothing stands, never through a link that came to stand there after the look.
#pragma once

#include "base/file_descriptor.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace q7352 {

struct KnownFile {
    FileDescriptor fd;   // open as asked, when the path named the kind of file wanted
    bool looked = false; // info holds what the path names
    struct stat info {}; // what the path names
    int error = 0;       // errno of the look or of the open, when fd is invalid and the kind fits
    bool wrong_kind() const { return !fd.valid() && looked && error == 0; }
};

// The error of a file that was looked at but cannot be opened through its descriptor, as
// /proc is not mounted: never the ENOENT of a missing file, which it is not.
constexpr int kNoOwnDescriptors = ENOSYS;

// The error of an open_known as an error code: errno's, or one that says /proc is missing.
std::error_code known_file_error(int error);

// Looks at path, through its links unless look_flags holds O_NOFOLLOW, and opens it with
// flags (never creating it) only when wanted says that what it names is the kind of file
// wanted.
KnownFile open_known(const char* path, int flags, bool (*wanted)(const struct stat&),
                     int look_flags = 0);

// As open_known, but a missing file is made, with mode less the umask, by an open that
// neither follows a link nor takes a file that stands there (O_EXCL, O_NOFOLLOW): whatever
// came to stand at path since it was found missing is looked at as any file that was there.
KnownFile open_or_create_known(const char* path, int flags, mode_t mode,
                               bool (*wanted)(const struct stat&), int look_flags = 0);

bool ordinary_file(const struct stat& info);

// What a file is, in words, for a message about one that is not what it was taken for.
std::string file_kind(const struct stat& info);

} // namespace q7352
