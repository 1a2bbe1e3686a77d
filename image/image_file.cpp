#include "image/image_file.h"

#include <cerrno>
#include <fcntl.h>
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

} // namespace

WriteResult write_image_file(const std::filesystem::path& path,
                             std::span<const std::uint8_t> bytes) {
    const FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!file.valid()) {
        return {last_error(), false};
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
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        result.error = last_error();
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
