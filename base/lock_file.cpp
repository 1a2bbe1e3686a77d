// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/lock_file.h"

#include "base/handed_lock.h"
#include "base/message_text.h"
#include "base/open_known.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace q7352 {

namespace {

// Tries at a lock file that other runs keep removing before taking it for in use.
constexpr int kLockTries = 8;

// The descriptor still names the file at path: a run that removed its lock file while it
// held it has not left this lock on a file that no one else will see.
bool still_at(int fd, const std::filesystem::path& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// What makes the file opened at path no lock file, or empty when it is one.
std::string foreign_lock(int fd, const std::string& path, const LockFileUse& use,
                         const std::string& remedy) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return filled(_("cannot look at %s: %s"), path, errno_text(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        // TRANSLATORS: the second place says who may remove the file: "remove it".
        return filled(_("%s is not an ordinary file; %s"), path, remedy);
    }
    if (use.keeps_record && info.st_nlink > 1) {
        return filled(_("%s has other links (a file elsewhere would be overwritten); %s"), path,
                      remedy);
    }
    return {};
}

} // namespace

TakenLock take_lock_file(const std::filesystem::path& path, const LockFileUse& use) {
    const int flags =
        (use.keeps_record ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const std::string name = path.string();
    const std::string remedy =
        use.shared_mode ? _("its owner or root may remove it") : _("remove it");
    TakenLock lock;
    for (int tries = 0; tries < kLockTries; ++tries) {
        lock = {};
        lock.created = true;
        lock.fd = FileDescriptor(
            ::open(path.c_str(), flags | O_CREAT | O_EXCL, use.shared_mode.value_or(0666)));
        int error = lock.fd.valid() ? 0 : errno;
        if (lock.fd.valid() && use.shared_mode) {
            ::fchmod(lock.fd.get(), *use.shared_mode);
        } else if (error == EEXIST) {
            lock.created = false;
            KnownFile found = open_known(path.c_str(), flags, ordinary_file, O_NOFOLLOW);
            if (found.wrong_kind()) {
                lock.error = filled(S_ISLNK(found.info.st_mode)
                                        ? _("%s is a symbolic link, not a lock file; %s")
                                        : _("%s is not an ordinary file; %s"),
                                    name, remedy);
                return lock;
            }
            lock.fd = std::move(found.fd);
            error = found.error;
        }
        if (!lock.fd.valid()) {
            lock.created = false;
            lock.error =
                error == EACCES && use.shared_mode
                    ? filled(_("cannot open the lock %s: %s; %s"), name, errno_text(error), remedy)
                    : filled(_("cannot open the lock %s: %s"), name, errno_text(error));
            if (error == ENOENT && use.removable) {
                continue; // removed since by the run that made it, or no folder to make it in
            }
            return lock;
        }
        lock.error = foreign_lock(lock.fd.get(), name, use, remedy);
        if (!lock.error.empty()) {
            lock.fd.reset();
            return lock;
        }
        if (::flock(lock.fd.get(), LOCK_EX | LOCK_NB) != 0) {
            error = errno;
            // The program that started this run may hold the lock and have handed it down.
            if (error != EWOULDBLOCK || !lock_handed_down(lock.fd.get())) {
                lock.fd.reset();
                lock.busy = error == EWOULDBLOCK;
                lock.error = lock.busy ? use.in_use
                                       : filled(_("cannot lock %s: %s"), name, errno_text(error));
                return lock;
            }
        }
        if (!use.removable || still_at(lock.fd.get(), path)) {
            return lock;
        }
        lock.fd.reset();
        lock.error = use.in_use;
        lock.busy = true;
    }
    return lock;
}

} // namespace q7352
