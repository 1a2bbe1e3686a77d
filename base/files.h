// SPDX-License-Identifier: GPL-2.0-or-later
// Ordinary files written whole: bytes from the start of a file, and a file replaced whole
// and at once, so that a run killed halfway leaves the old file or the new one, never a
// torn one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace q7352 {

// The error of a path that names something other than an ordinary file: a folder, a FIFO,
// a device or a socket.
std::error_code not_an_ordinary_file();

// The error of a symbolic link that the kernel does not follow (protected_symlinks): one in
// a sticky folder open to all, such as /tmp, that neither the user nor the folder's owner
// owns, as another user may have planted it there.
std::error_code protected_link();

// Writes bytes at the start of the file open at fd, on through short writes and
// interruptions. A write that makes no headway is an I/O error.
std::error_code write_from_start(int fd, std::span<const std::byte> bytes);

// The file that path leads to through symbolic links, whether it exists or not; path itself
// when it is no link. A link that cannot be followed is left for the opening to report.
std::filesystem::path follow_links(const std::filesystem::path& path);

// How replace_file treats the file it replaces.
struct Replacement {
    // The new file takes the permissions of the one it replaces, and its owner and group as
    // far as this user may give them (root both, a member of the group the group); a file
    // made anew, and every file without this, gets 0666 less the umask and this user's own.
    bool keep_mode = false;
    // A symbolic link at path keeps leading where it led and the file it leads to is
    // replaced; without this, the link itself is.
    bool follow_link = false;
    // The new bytes reach the disk before the new file takes the name.
    bool sync = false;
    // A file that is there is replaced only when this user may write it, as cp refuses to
    // write over it otherwise (EACCES, EROFS); without this, only the folder's permissions
    // count, as they do for a rename.
    bool writable_only = false;
    // For a caller whose lock keeps every other writer off path: the new file is path and
    // this suffix (".new"), and one that a killed run left there is removed first. When
    // empty, the new file gets a name of its own beside path, ".NAME.XXXXXX".
    std::string_view fixed_suffix{};
};

// Writes bytes to a new file beside path (a swap stays inside one file system), then puts
// it in path's place in one step. The two names are swapped where the file system can,
// which leaves no moment without a whole file and, unlike a rename over the old file, does
// not make ext4 flush the new one; the old file, now under the new one's name, is then let
// go (a link to it elsewhere keeps it). The new file is made afresh, never through a link
// that stands at its name. Refuses with not_an_ordinary_file a path, or with follow_link the
// file it leads to, that is there but is neither an ordinary file nor a link; with
// follow_link, refuses with protected_link a chain of links with one on the way that the
// kernel would not follow. On an error the file at path is as it was and no new file is
// left.
std::error_code replace_file(const std::filesystem::path& path, std::span<const std::byte> bytes,
                             const Replacement& how);

} // namespace q7352
