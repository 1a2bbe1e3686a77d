// Opening a path that a user names only once it is known to be what it is taken for. An
// O_PATH descriptor, which no driver sees, is looked at with fstat; only a file of the kind
// wanted is opened, through that very descriptor (/proc/self/fd/N), so that nothing can put
// another file under the path between the look and the open. A watchdog's node opened only
// to find out that it is no I²C adapter has already been armed.
#pragma once

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace q7352 {

struct KnownFile {
    int fd = -1;         // open as asked, when the path named the kind of file wanted
    bool looked = false; // info holds what the path names
    struct stat info {}; // what the path names
    int error = 0;       // errno of the look or of the open, when fd is -1 and the kind fits
    bool wrong_kind() const { return fd < 0 && looked && error == 0; }
};

// Looks at path, through its links unless look_flags holds O_NOFOLLOW, and opens it with
// flags (never creating it) only when wanted says that what it names is the kind of file
// wanted. The caller closes fd.
inline KnownFile open_known(const char* path, int flags, bool (*wanted)(const struct stat&),
                            int look_flags = 0) {
    KnownFile file;
    const int look = ::open(path, O_PATH | O_CLOEXEC | look_flags);
    if (look < 0) {
        file.error = errno;
        return file;
    }
    file.looked = ::fstat(look, &file.info) == 0;
    if (!file.looked) {
        file.error = errno;
    } else if (wanted(file.info)) {
        char through[32];
        std::snprintf(through, sizeof through, "/proc/self/fd/%d", look);
        // The descriptor's own link is followed whatever the flags say of links.
        file.fd = ::open(through, (flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW)) | O_CLOEXEC);
        file.error = file.fd < 0 ? errno : 0;
    }
    ::close(look);
    return file;
}

inline bool ordinary_file(const struct stat& info) {
    return S_ISREG(info.st_mode);
}

// What a file is, in words, for a message about one that is not what it was taken for.
inline std::string file_kind(const struct stat& info) {
    if (S_ISCHR(info.st_mode)) {
        return "a character device " + std::to_string(major(info.st_rdev)) + ":" +
               std::to_string(minor(info.st_rdev));
    }
    return S_ISREG(info.st_mode)    ? "an ordinary file"
           : S_ISDIR(info.st_mode)  ? "a folder"
           : S_ISLNK(info.st_mode)  ? "a symbolic link"
           : S_ISFIFO(info.st_mode) ? "a FIFO"
           : S_ISSOCK(info.st_mode) ? "a socket"
           : S_ISBLK(info.st_mode)  ? "a block device"
                                    : "a file of an unknown kind";
}

} // namespace q7352
