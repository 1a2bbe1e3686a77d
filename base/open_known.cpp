// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/open_known.h"

#include "base/message_text.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/sysmacros.h>

namespace q7352 {

namespace {

// Times a missing file is made, or one that stands there looked at, before giving up: each
// try fails only when another process made or removed the file in between.
constexpr int kCreateTries = 10;

} // namespace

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
        char through[32];
        std::snprintf(through, sizeof through, "/proc/self/fd/%d", look.get());
        // The descriptor's own link is followed whatever the flags say of links.
        file.fd =
            FileDescriptor(::open(through, (flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW)) | O_CLOEXEC));
        file.error = file.fd.valid() ? 0 : errno;
        // The look holds the file, so a missing name is the descriptor's own: no /proc.
        if (file.error == ENOENT) {
            file.error = kNoOwnDescriptors;
        }
    }
    return file;
}

KnownFile open_or_create_known(const char* path, int flags, mode_t mode,
                               bool (*wanted)(const struct stat&), int look_flags) {
    KnownFile file;
    for (int tries = 0; tries < kCreateTries; ++tries) {
        file = {};
        file.fd =
            FileDescriptor(::open(path, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (file.fd.valid()) {
            file.looked = ::fstat(file.fd.get(), &file.info) == 0;
            return file;
        }
        if (errno != EEXIST) {
            file.error = errno;
            return file;
        }
        file = open_known(path, flags, wanted, look_flags);
        // Gone again, removed by whoever put it there since: made anew.
        if (file.error != ENOENT) {
            return file;
        }
    }
    return file;
}

std::error_code known_file_error(int error) {
    class NoOwnDescriptors final : public std::error_category {
    public:
        const char* name() const noexcept override { return "known file"; }
        std::string message(int) const override {
            return _("/proc is not mounted, and a file is opened only through /proc/self/fd "
                     "once it is known what it is");
        }
    };
    static const NoOwnDescriptors category;
    return error == kNoOwnDescriptors ? std::error_code(error, category)
                                      : std::error_code(error, std::generic_category());
}

bool ordinary_file(const struct stat& info) {
    return S_ISREG(info.st_mode);
}

std::string file_kind(const struct stat& info) {
    if (S_ISCHR(info.st_mode)) {
        // TRANSLATORS: what a path names, in a longer message; its major and minor numbers.
        return filled(_("a character device %s:%s"), major(info.st_rdev), minor(info.st_rdev));
    }
    return S_ISREG(info.st_mode)    ? _("an ordinary file")
           : S_ISDIR(info.st_mode)  ? _("a folder")
           : S_ISLNK(info.st_mode)  ? _("a symbolic link")
           : S_ISFIFO(info.st_mode) ? _("a FIFO")
           : S_ISSOCK(info.st_mode) ? _("a socket")
           : S_ISBLK(info.st_mode)  ? _("a block device")
                                    : _("a file of an unknown kind");
}

} // namespace q7352
