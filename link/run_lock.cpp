#include "link/run_lock.h"

#include "base/handed_lock.h"
#include "base/open_known.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace q7352 {

namespace {

// The system's folder for lock files, which every user may write into, each only removing
// their own files (sticky).
constexpr char kLockFolder[] = "/run/lock";
// Opened for reading alone, which is all flock needs: a lock file that another user's run
// made serves every later run. Only an ordinary file is opened, never through a link: a
// FIFO, a terminal or a device in its place is not opened at all.
constexpr int kLockFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr mode_t kLockMode = 0644;

} // namespace

RunLock lock_run(std::string_view name) {
    const std::string path = std::string(kLockFolder) + "/q7352-" + std::string(name) + ".lock";
    int fd = ::open(path.c_str(), kLockFlags | O_CREAT | O_EXCL, kLockMode);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        ::fchmod(fd, kLockMode); // readable by all, whatever the umask took away
    } else if (error == EEXIST) {
        const KnownFile found = open_known(path.c_str(), kLockFlags, ordinary_file, O_NOFOLLOW);
        if (found.wrong_kind()) {
            return {-1, path +
                            (S_ISLNK(found.info.st_mode) ? " is a symbolic link, not a lock file"
                                                         : " is not an ordinary file") +
                            "; its owner or root may remove it"};
        }
        fd = found.fd;
        error = found.error;
    }
    if (fd < 0) {
        return {-1, "cannot open the lock " + path + ": " + std::strerror(error) +
                        (error == EACCES ? "; its owner or root may remove it" : "")};
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        if (error == EWOULDBLOCK && lock_handed_down(fd)) {
            return {fd, {}, false};
        }
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return {-1, "in use by another run of a tool, which holds " + path, true};
        }
        return {-1, "cannot lock " + path + ": " + std::strerror(error)};
    }
    return {fd, {}, false};
}

} // namespace q7352
