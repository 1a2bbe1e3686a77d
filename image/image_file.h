// SPDX-License-Identifier: GPL-2.0-or-later
// Image files: the bytes of an image in address order, no header. Every writer opens the
// file without truncating it, so a longer file keeps its tail. Only an ordinary file is
// taken: a FIFO, a device, a socket or a folder under an image file's name is refused as a
// file that cannot be opened, without waiting on it and without reading or writing it.
#pragma once

#include "base/files.h" // not_an_ordinary_file, the refusal of anything else

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

namespace q7352 {

struct WriteResult {
    std::error_code error; // set when the file could not be opened or written
    bool opened = false;   // the file was opened: a set error came from the writing
};

// Writes bytes at the start of path, creating an ordinary file (mode 0666 less the umask)
// when it is missing and never truncating it. The creation follows no link: one that comes
// to stand at path meanwhile is looked at as any file there. A short write is an error.
WriteResult write_image_file(const std::filesystem::path& path,
                             std::span<const std::uint8_t> bytes);

struct ReadResult {
    std::error_code error; // set when the file could not be opened or read
    std::size_t count = 0; // bytes read into the buffer before the end or the error
};

// Reads up to into.size() bytes from the start of path.
ReadResult read_image_file(const std::filesystem::path& path, std::span<std::uint8_t> into);

} // namespace q7352
