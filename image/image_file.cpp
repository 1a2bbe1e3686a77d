#include "image/image_file.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace q7352 {

namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// Closes the descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

class ImageFileCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "image file"; }
    std::string message(int) const override { return "not an ordinary file"; }
};

// Opens path with flags for an ordinary file only; anything else is closed again and
// refused, and -1 returned with error set. The open itself does not wait: a FIFO waits for
// its other end, a serial device for its carrier. Nor does it make a terminal the
// controlling one on the way.
int open_ordinary_file(const std::filesystem::path& path, int flags, std::error_code& error) {
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = last_error();
        return -1;
    }
    struct stat info {};
    int status_flags = 0;
    if (::fstat(fd, &info) != 0 || (status_flags = ::fcntl(fd, F_GETFL)) < 0) {
        error = last_error();
    } else if (!S_ISREG(info.st_mode)) {
        error = not_an_ordinary_file();
    } else if (::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
        error = last_error();
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}

} // namespace

std::error_code not_an_ordinary_file() {
    static const ImageFileCategory category;
    return {1, category};
}

WriteResult write_image_file(const std::filesystem::path& path,
                             std::span<const std::uint8_t> bytes) {
    std::error_code error;
    const FileDescriptor file(open_ordinary_file(path, O_RDWR | O_CREAT, error));
    if (!file.valid()) {
        return {error, false};
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(file.get(), bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {last_error(), true};
        }
        if (n == 0) {
            return {std::make_error_code(std::errc::io_error), true};
        }
        done += static_cast<std::size_t>(n);
    }
    return {{}, true};
}

ReadResult read_image_file(const std::filesystem::path& path, std::span<std::uint8_t> into) {
    ReadResult result;
    const FileDescriptor file(open_ordinary_file(path, O_RDONLY, result.error));
    if (!file.valid()) {
        return result;
    }
    while (result.count < into.size()) {
        const ssize_t n =
            ::read(file.get(), into.data() + result.count, into.size() - result.count);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.error = last_error();
            break;
        }
        if (n == 0) {
            break;
        }
        result.count += static_cast<std::size_t>(n);
    }
    return result;
}

} // namespace q7352
