// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/files.h"

#include "base/file_descriptor.h"
#include "base/message_text.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace q7352 {

namespace fs = std::filesystem;

namespace {

// As many links in a row as the system follows before it gives up with ELOOP.
constexpr int kMostLinks = 40;
// Names tried for a new file of its own before the folder counts as full of them.
constexpr int kNameTries = 100;
constexpr int kFreshFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

std::error_code last_error() {
    return {errno, std::generic_category()};
}

class FileCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "file"; }
    std::string message(int code) const override {
        return code == kProtectedLink
                   ? _("a link in a sticky folder open to all that another user owns, which the "
                       "kernel does not follow (protected_symlinks)")
                   : _("not an ordinary file");
    }
    static constexpr int kNotOrdinary = 1;
    static constexpr int kProtectedLink = 2;
};

// A new file beside target to hold its replacement, named fresh; invalid with errno set
// when none can be made. A fixed name may be taken by what a killed run left, perhaps a
// file with other links: that is removed, never written into.
FileDescriptor create_fresh(const fs::path& target, std::string_view fixed_suffix,
                            fs::path& fresh) {
    if (!fixed_suffix.empty()) {
        fresh = target;
        fresh += fixed_suffix;
        if (::unlink(fresh.c_str()) != 0 && errno != ENOENT) {
            return {};
        }
        return FileDescriptor(::open(fresh.c_str(), kFreshFlags, 0666));
    }
    constexpr std::string_view kLetters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> letter(0, kLetters.size() - 1);
    for (int tries = 0; tries < kNameTries; ++tries) {
        std::string name = "." + target.filename().string() + ".";
        for (int i = 0; i < 6; ++i) {
            name += kLetters[letter(random)];
        }
        fresh = target.parent_path() / name;
        FileDescriptor file(::open(fresh.c_str(), kFreshFlags, 0666));
        if (file.valid() || errno != EEXIST) {
            return file;
        }
    }
    return {};
}

const FileCategory& file_category() {
    static const FileCategory category;
    return category;
}

// Whether the kernel follows links with protected_symlinks on, as a Debian boot turns it;
// taken as on where its setting cannot be read.
bool links_protected() {
    int on = 1;
    std::FILE* setting = std::fopen("/proc/sys/fs/protected_symlinks", "re");
    if (setting != nullptr) {
        if (std::fscanf(setting, "%d", &on) != 1) {
            on = 1;
        }
        std::fclose(setting);
    }
    return on != 0;
}

// Whether protected_symlinks keeps this user from following link, one in folder: nobody but
// the link's owner follows a link in a sticky folder open to all, unless the folder's owner
// owns it too.
bool refused_link(const struct stat& link, const fs::path& folder) {
    struct stat info {};
    const fs::path named = folder.empty() ? fs::path(".") : folder;
    return link.st_uid != ::geteuid() && ::stat(named.c_str(), &info) == 0 &&
           (info.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) &&
           link.st_uid != info.st_uid;
}

// The walk of follow_links. With check, every link on the way is one that the kernel would
// follow, or the walk stops there with refused set: a link that this user owns may lead to
// one that another user planted.
fs::path walk_links(const fs::path& path, bool check, bool& refused) {
    const bool protect = check && links_protected();
    refused = false;
    fs::path target = path;
    for (int links = 0; links < kMostLinks; ++links) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            break;
        }
        if (protect && refused_link(info, target.parent_path())) {
            refused = true;
            break;
        }
        std::error_code error;
        const fs::path next = fs::read_symlink(target, error);
        if (error) {
            break;
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

} // namespace

std::error_code not_an_ordinary_file() {
    return {FileCategory::kNotOrdinary, file_category()};
}

std::error_code protected_link() {
    return {FileCategory::kProtectedLink, file_category()};
}

std::error_code write_from_start(int fd, std::span<const std::byte> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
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

fs::path follow_links(const fs::path& path) {
    bool refused = false;
    return walk_links(path, false, refused);
}

std::error_code replace_file(const fs::path& path, std::span<const std::byte> bytes,
                             const Replacement& how) {
    bool refused = false;
    const fs::path target = how.follow_link ? walk_links(path, true, refused) : path;
    if (refused) {
        return protected_link();
    }
    std::optional<struct stat> old;
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0) {
        if (S_ISREG(info.st_mode)) {
            old = info;
        } else if (!S_ISLNK(info.st_mode)) {
            return not_an_ordinary_file();
        }
    }
    if (how.writable_only && old && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return last_error();
    }
    fs::path fresh;
    FileDescriptor file = create_fresh(target, how.fixed_suffix, fresh);
    if (!file.valid()) {
        return last_error();
    }
    std::error_code error;
    if (how.keep_mode && old) {
        // Whatever owner and group this user may not give, the new file keeps its own; the
        // mode comes after, as a change of owner clears the set-ID bits.
        if (::fchown(file.get(), old->st_uid, old->st_gid) != 0) {
            [[maybe_unused]] const int group_only =
                ::fchown(file.get(), static_cast<uid_t>(-1), old->st_gid);
        }
        if (::fchmod(file.get(), old->st_mode & 07777) != 0) {
            error = last_error();
        }
    }
    if (!error) {
        error = write_from_start(file.get(), bytes);
    }
    if (!error && how.sync && ::fsync(file.get()) != 0) {
        error = last_error();
    }
    if (const std::error_code closed = file.close(); closed && !error) {
        error = closed;
    }
    // Where the file system cannot swap, or there is no file to swap with yet, a rename.
    if (!error &&
        ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
        if ((errno != ENOENT && errno != EINVAL) || ::rename(fresh.c_str(), target.c_str()) != 0) {
            error = last_error();
        }
    }
    ::unlink(fresh.c_str());
    return error;
}

} // namespace q7352
