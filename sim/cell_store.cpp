#include "sim/cell_store.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace q7352::sim {

namespace {

// As many links in a row as the system follows before it gives up with ELOOP.
constexpr int kMostLinks = 40;
// Tries at a lock file that other runs keep removing before taking it for in use.
constexpr int kLockTries = 8;

// The record in the lock file: this text, then the end's nanoseconds on the boot clock.
constexpr std::string_view kCycleRecord = "write cycle ends at boot time ns ";
// No write cycle lasts longer; a record further off than this (a clock that started anew
// at a reboot, a file edited by hand) is no cycle under way.
constexpr std::chrono::nanoseconds kLongestWriteCycle = std::chrono::minutes(1);

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// Writes size bytes at the start of the file, on through short writes and interruptions.
std::error_code write_from_start(int fd, const void* bytes, std::size_t size) {
    const auto* from = static_cast<const char*>(bytes);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, from + done, size - done, static_cast<off_t>(done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return std::make_error_code(std::errc::io_error);
        } else if (errno != EINTR) {
            return last_error();
        }
    }
    return {};
}

// The boot clock is the machine's, not the process's, and runs on through a suspend, as
// the chip's programming does.
std::chrono::nanoseconds boot_time() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// What is left of the cycle that the lock file's record tells of; zero for no record, or
// one that is over or cannot be read.
std::chrono::nanoseconds recorded_cycle_left(int fd) {
    char text[64];
    const ssize_t n = ::pread(fd, text, sizeof text, 0);
    if (n <= 0) {
        return {};
    }
    std::string_view record(text, static_cast<std::size_t>(n));
    if (!record.starts_with(kCycleRecord)) {
        return {};
    }
    record.remove_prefix(kCycleRecord.size());
    long long ends = 0;
    const auto [end, error] = std::from_chars(record.data(), record.data() + record.size(), ends);
    if (error != std::errc() || end == record.data() || end == record.data() + record.size() ||
        *end != '\n') {
        return {};
    }
    const auto left = std::chrono::nanoseconds(ends) - boot_time();
    return left > std::chrono::nanoseconds{0} && left <= kLongestWriteCycle
               ? left
               : std::chrono::nanoseconds{0};
}

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
    std::filesystem::path result = path;
    result += suffix;
    return result;
}

// The file that path leads to through symbolic links, whether it exists or not; path itself
// when it is no link. A link that cannot be followed is left for the opening to report.
std::filesystem::path follow_links(const std::filesystem::path& path) {
    std::filesystem::path target = path;
    for (int links = 0; links < kMostLinks; ++links) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            break;
        }
        std::error_code error;
        const std::filesystem::path next = std::filesystem::read_symlink(target, error);
        if (error) {
            break;
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

// The descriptor still names the file at path: a run that removed its lock file while it
// held it has not left this lock on a file that no one else will see.
bool still_at(int fd, const std::filesystem::path& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// What makes a lock file found in the folder no lock of ours, or empty when it is one. The
// holder truncates and writes the lock file, so a link to another file, planted by anyone
// who may write into a shared folder, would have that file overwritten.
std::string foreign_lock(int fd, const std::filesystem::path& lock_path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return "cannot look at " + lock_path.string() + ": " + std::strerror(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return lock_path.string() + " is not an ordinary file; remove it";
    }
    if (info.st_nlink > 1) {
        return lock_path.string() + " has other links (a file elsewhere would be overwritten); "
                                    "remove it";
    }
    return {};
}

// Opens and locks path's lock file, creating it when missing; on failure returns why, and
// sets busy when another run holds the lock. The lock file is never followed through a
// link, and a FIFO or a terminal in its place neither holds the open up nor becomes the
// controlling terminal.
std::string take_lock(const std::filesystem::path& path, const std::filesystem::path& lock_path,
                      int& fd, bool& created, bool& busy) {
    constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const std::string in_use = path.string() + " is in use by another run of a tool";
    std::string refusal = in_use;
    for (int tries = 0; tries < kLockTries; ++tries) {
        created = true;
        fd = ::open(lock_path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno == EEXIST) {
            created = false;
            fd = ::open(lock_path.c_str(), kFlags);
        }
        if (fd < 0) {
            const int error = errno;
            if (error == ELOOP) {
                return lock_path.string() + " is a symbolic link, not a lock file; remove it";
            }
            refusal = "cannot open " + lock_path.string() + ": " + std::strerror(error);
            busy = false;
            if (error == ENOENT) {
                continue; // removed since by the run that made it, or no folder to make it in
            }
            return refusal;
        }
        if (std::string foreign = foreign_lock(fd, lock_path); !foreign.empty()) {
            ::close(fd);
            return foreign;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            busy = error == EWOULDBLOCK;
            return busy ? in_use
                        : "cannot lock " + lock_path.string() + ": " + std::strerror(error);
        }
        if (still_at(fd, lock_path)) {
            return {};
        }
        ::close(fd);
        refusal = in_use;
        busy = true;
    }
    return refusal;
}

// Reads the whole cell file; a missing file leaves the cells blank. The open does not wait,
// as it would on a FIFO until someone opened its other end, and O_NONBLOCK changes nothing
// in the reading of the ordinary file that alone is read.
std::string load(const std::filesystem::path& path, Cells& cells, std::optional<mode_t>& mode) {
    cells.fill(0xFF);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return {};
        }
        return "cannot read " + path.string() + ": " + std::strerror(errno);
    }
    struct stat info {};
    std::string error;
    if (::fstat(fd, &info) != 0) {
        error = "cannot read " + path.string() + ": " + std::strerror(errno);
    } else if (!S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(kCellCount)) {
        error = path.string() + " is not a file of " + std::to_string(kCellCount) + " cells";
    } else {
        mode = info.st_mode & 07777;
        std::size_t done = 0;
        while (done < cells.size()) {
            const ssize_t n = ::read(fd, cells.data() + done, cells.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                error = "cannot read " + path.string() + ": " +
                        (n < 0 ? std::strerror(errno) : "file shrank while read");
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return error;
}

} // namespace

std::unique_ptr<CellStore> CellStore::open(const std::filesystem::path& path, std::string& error,
                                           bool* busy) {
    LockFile lock{with_suffix(path, ".lock")};
    bool held = false;
    error = take_lock(path, lock.path, lock.fd, lock.created, held);
    if (busy != nullptr) {
        *busy = held;
    }
    if (!error.empty()) {
        return nullptr;
    }
    CellFile file{follow_links(path)};
    error = load(file.path, file.cells, file.mode);
    if (!error.empty()) {
        remove_if_made(lock);
        ::close(lock.fd);
        return nullptr;
    }
    const std::chrono::nanoseconds left = recorded_cycle_left(lock.fd);
    return std::unique_ptr<CellStore>(new CellStore(std::move(lock), std::move(file), left));
}

CellStore::CellStore(LockFile lock, CellFile file, std::chrono::nanoseconds write_cycle_left)
    : lock_(std::move(lock)), file_(std::move(file)), write_cycle_left_(write_cycle_left) {}

std::error_code CellStore::keep_write_cycle(std::chrono::nanoseconds left) {
    std::string record;
    if (left > std::chrono::nanoseconds{0}) {
        record = std::string(kCycleRecord) + std::to_string((boot_time() + left).count()) + '\n';
    }
    if (::ftruncate(lock_.fd, 0) != 0) {
        return last_error();
    }
    return write_from_start(lock_.fd, record.data(), record.size());
}

CellStore::~CellStore() {
    ::unlink(with_suffix(file_.path, ".new").c_str());
    // A run that never stored (a read of a blank chip) leaves no lock file of its own
    // beside a cell file that was never made: there are no cells whose write cycle it
    // would keep.
    struct stat info {};
    if (::lstat(file_.path.c_str(), &info) != 0 && errno == ENOENT) {
        remove_if_made(lock_);
    }
    ::close(lock_.fd);
}

void CellStore::abandon() {
    remove_if_made(lock_);
}

void CellStore::remove_if_made(LockFile& lock) {
    // Removed while still locked: a run that opened the file meanwhile finds that it has
    // gone once it gets the lock, and makes a lock file of its own.
    if (lock.created) {
        ::unlink(lock.path.c_str());
        lock.created = false;
    }
}

std::error_code CellStore::store(const Cells& cells) {
    // Only the holder of the lock writes the ".new" file, so its name can be fixed. Each
    // store writes a file of its own: one left by a killed run may have other links. The
    // file goes beside the cell file, for the swap must stay inside one file system.
    const auto fresh = with_suffix(file_.path, ".new");
    if (::unlink(fresh.c_str()) != 0 && errno != ENOENT) {
        return last_error();
    }
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return last_error();
    }
    std::error_code error;
    if (file_.mode && ::fchmod(fd, *file_.mode) != 0) {
        error = last_error();
    }
    if (!error) {
        error = write_from_start(fd, cells.data(), cells.size());
    }
    if (::close(fd) != 0 && !error) {
        error = last_error();
    }
    // Swapping the two names leaves no moment without a whole cell file, and unlike a
    // rename over the old file it does not make ext4 flush the new one to disk. The old
    // cells, now under ".new", are then let go; a link to them elsewhere keeps them.
    if (!error &&
        ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, file_.path.c_str(), RENAME_EXCHANGE) != 0) {
        if ((errno != ENOENT && errno != EINVAL) ||
            ::rename(fresh.c_str(), file_.path.c_str()) != 0) {
            error = last_error();
        }
    }
    ::unlink(fresh.c_str());
    return error;
}

} // namespace q7352::sim
