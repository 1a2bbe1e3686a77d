#include "link/run_lock.h"

#include "base/handed_lock.h"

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
// made serves every later run. A link is never followed, and a FIFO or a terminal in its
// place neither holds the open up nor becomes the controlling terminal.
constexpr int kLockFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr mode_t kLockMode = 0644;

} // namespace

RunLock lock_run(std::string_view name) {
    const std::string path = std::string(kLockFolder) + "/q7352-" + std::string(name) + ".lock";
    int fd = ::open(path.c_str(), kLockFlags | O_CREAT | O_EXCL, kLockMode);
    if (fd >= 0) {
        ::fchmod(fd, kLockMode); // readable by all, whatever the umask took away
    } else if (errno == EEXIST) {
        fd = ::open(path.c_str(), kLockFlags);
    }
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP) {
            return {-1, path + " is a symbolic link, not a lock file; its owner or root may "
                               "remove it"};
        }
        return {-1, "cannot open the lock " + path + ": " + std::strerror(error) +
                        (error == EACCES ? "; its owner or root may remove it" : "")};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {-1, path + " is not an ordinary file; its owner or root may remove it"};
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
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
