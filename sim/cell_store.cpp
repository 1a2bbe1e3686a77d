#include "sim/cell_store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace q7352::sim {

namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
    std::filesystem::path result = path;
    result += suffix;
    return result;
}

// Reads the whole cell file; a missing file leaves the cells blank.
std::string load(const std::filesystem::path& path, Cells& cells) {
    cells.fill(0xFF);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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

std::unique_ptr<CellStore> CellStore::open(const std::filesystem::path& path, std::string& error) {
    const auto lock_path = with_suffix(path, ".lock");
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock_fd < 0) {
        error = "cannot open " + lock_path.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK
                    ? path.string() + " is in use by another run of a tool"
                    : "cannot lock " + lock_path.string() + ": " + std::strerror(errno);
        ::close(lock_fd);
        return nullptr;
    }
    Cells cells;
    error = load(path, cells);
    if (!error.empty()) {
        ::close(lock_fd);
        return nullptr;
    }
    return std::unique_ptr<CellStore>(new CellStore(path, lock_fd, cells));
}

CellStore::CellStore(std::filesystem::path path, int lock_fd, const Cells& cells)
    : path_(std::move(path)), lock_fd_(lock_fd), loaded_(cells) {}

CellStore::~CellStore() {
    ::unlink(with_suffix(path_, ".new").c_str());
    ::close(lock_fd_);
}

std::error_code CellStore::store(const Cells& cells) {
    // Only the holder of the lock writes the ".new" file, so its name can be fixed. Each
    // store writes a file of its own: one left by a killed run may have other links.
    const auto fresh = with_suffix(path_, ".new");
    if (::unlink(fresh.c_str()) != 0 && errno != ENOENT) {
        return last_error();
    }
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return last_error();
    }
    std::error_code error;
    std::size_t done = 0;
    while (!error && done < cells.size()) {
        const ssize_t n =
            ::pwrite(fd, cells.data() + done, cells.size() - done, static_cast<off_t>(done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            error = std::make_error_code(std::errc::io_error);
        } else if (errno != EINTR) {
            error = last_error();
        }
    }
    if (::close(fd) != 0 && !error) {
        error = last_error();
    }
    // Swapping the two names leaves no moment without a whole cell file, and unlike a
    // rename over the old file it does not make ext4 flush the new one to disk. The old
    // cells, now under ".new", are then let go; a link to them elsewhere keeps them.
    if (!error &&
        ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE) != 0) {
        if ((errno != ENOENT && errno != EINVAL) || ::rename(fresh.c_str(), path_.c_str()) != 0) {
            error = last_error();
        }
    }
    ::unlink(fresh.c_str());
    return error;
}

} // namespace q7352::sim
