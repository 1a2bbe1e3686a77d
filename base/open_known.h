// Opening a path that a user names only once it is known to be what it is taken for. An
// O_PATH descriptor, which no driver sees, is looked at with fstat; only a file of the kind
// wanted is opened, through that very descriptor (/proc/self/fd/N), so that nothing can put
// another file under the path between the look and the open. A watchdog's node opened only
// to find out that it is no I²C adapter has already been armed.
#pragma once

#include "base/file_descriptor.h"

#include <string>
#include <sys/stat.h>

namespace q7352 {

struct KnownFile {
    FileDescriptor fd;   // open as asked, when the path named the kind of file wanted
    bool looked = false; // info holds what the path names
    struct stat info {}; // what the path names
    int error = 0;       // errno of the look or of the open, when fd is invalid and the kind fits
    bool wrong_kind() const { return !fd.valid() && looked && error == 0; }
};

// Looks at path, through its links unless look_flags holds O_NOFOLLOW, and opens it with
// flags (never creating it) only when wanted says that what it names is the kind of file
// wanted.
KnownFile open_known(const char* path, int flags, bool (*wanted)(const struct stat&),
                     int look_flags = 0);

bool ordinary_file(const struct stat& info);

// What a file is, in words, for a message about one that is not what it was taken for.
std::string file_kind(const struct stat& info);

} // namespace q7352
