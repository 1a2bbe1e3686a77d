#include "image/image_file.h"

#include "base/file_descriptor.h"
#include "base/open_known.h"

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

// Makes the missing file at path. The open does not wait: should a FIFO or a device have
// come to stand there meanwhile, a FIFO would wait for its other end, a serial device for
// its carrier. Nor does it make a terminal the controlling one on the way. What it opened is
// looked at again, and anything but an ordinary file closed and refused.
FileDescriptor create_ordinary_file(const std::filesystem::path& path, int flags,
                                    std::error_code& error) {
    FileDescriptor file(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (!file.valid()) {
        error = last_error();
        return file;
    }
    struct stat info {};
    int status_flags = 0;
    if (::fstat(file.get(), &info) != 0 || (status_flags = ::fcntl(file.get(), F_GETFL)) < 0) {
        error = last_error();
    } else if (!S_ISREG(info.st_mode)) {
        error = not_an_ordinary_file();
    } else if (::fcntl(file.get(), F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
        error = last_error();
    } else {
        return file;
    }
    return {};
}

// Opens path with flags for an ordinary file only: what the path names is looked at before
// any open that a driver could act on, so a device, a FIFO or a folder is refused unopened,
// with error set. A missing file is made when flags ask for it.
FileDescriptor open_ordinary_file(const std::filesystem::path& path, int flags,
                                  std::error_code& error) {
    KnownFile known = open_known(path.c_str(), flags | O_NOCTTY, ordinary_file);
    if (known.fd.valid()) {
        return std::move(known.fd);
    }
    if (known.wrong_kind()) {
        error = not_an_ordinary_file();
        return {};
    }
    if (known.error == ENOENT && (flags & O_CREAT) != 0) {
        return create_ordinary_file(path, flags, error);
    }
    error = {known.error, std::generic_category()};
    return {};
}

} // namespace

WriteResult write_image_file(const std::filesystem::path& path,
                             std::span<const std::uint8_t> bytes) {
    std::error_code error;
    const FileDescriptor file = open_ordinary_file(path, O_RDWR | O_CREAT, error);
    if (!file.valid()) {
        return {error, false};
    }
    return {write_from_start(file.get(), std::as_bytes(bytes)), true};
}

ReadResult read_image_file(const std::filesystem::path& path, std::span<std::uint8_t> into) {
    ReadResult result;
    const FileDescriptor file = open_ordinary_file(path, O_RDONLY, result.error);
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
