/*
 * Looks at a path through an O_PATH descriptor, puts the result to the caller's predicate, and
 * opens the same file for use only if that accepts it. KnownFile carries the outcome: a failed
 * look or open leaves its errno, while a refusal leaves error at 0 with looked set, which is what
 * wrong_kind() tests. file_kind can then put a refused file's info into words.
 */
#include "base/open_known.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/sysmacros.h>

namespace q7352 {

KnownFile open_known(const char* path, int flags, bool (*wanted)(const struct stat&),
                     int look_flags) {
    KnownFile file;
    const FileDescriptor look(::open(path, O_PATH | O_CLOEXEC | look_flags));
    if (!look.valid()) {
        file.error = errno;
        return file;
    }
    file.looked = ::fstat(look.get(), &file.info) == 0;
    if (!file.looked) {
        file.error = errno;
    } else if (wanted(file.info)) {
        // The fixed part takes 14 characters and a descriptor at most 10 digits, so 25 bytes with
        // the closing zero.
        char through[32];
        std::snprintf(through, sizeof through, "/proc/self/fd/%d", look.get());
        // The descriptor's own link is followed whatever the flags say of links.
        file.fd =
            FileDescriptor(::open(through, (flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW)) | O_CLOEXEC));
        file.error = file.fd.valid() ? 0 : errno;
    }
    return file;
}

bool ordinary_file(const struct stat& info) {
    return S_ISREG(info.st_mode);
}

std::string file_kind(const struct stat& info) {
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
