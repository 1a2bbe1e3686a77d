// SPDX-License-Identifier: GPL-2.0-or-later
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

// Opens path with flags for an ordinary file only: what the path names is looked at before
// any open that a driver could act on, so a device, a FIFO or a folder is refused unopened,
// with error set. With create, a missing file is made, and never through a link planted
// where it was missing.
FileDescriptor open_ordinary_file(const std::filesystem::path& path, int flags, bool create,
                                  std::error_code& error) {
    KnownFile known =
        create ? open_or_create_known(path.c_str(), flags | O_NOCTTY, 0666, ordinary_file)
               : open_known(path.c_str(), flags | O_NOCTTY, ordinary_file);
    if (known.fd.valid()) {
        return std::move(known.fd);
    }
    error = known.wrong_kind() ? not_an_ordinary_file() : known_file_error(known.error);
    return {};
}

} // namespace

WriteResult write_image_file(const std::filesystem::path& path,
                             std::span<const std::uint8_t> bytes) {
    std::error_code error;
    const FileDescriptor file = open_ordinary_file(path, O_RDWR, true, error);
    if (!file.valid()) {
        return {error, false};
    }
    return {write_from_start(file.get(), std::as_bytes(bytes)), true};
}

ReadResult read_image_file(const std::filesystem::path& path, std::span<std::uint8_t> into) {
    ReadResult result;
    const FileDescriptor file = open_ordinary_file(path, O_RDONLY, false, result.error);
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
