// SPDX-License-Identifier: GPL-2.0-or-later
#include "testbed/preload/interposer.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace q7352::preload {

// The closing() hook also runs for the descriptor opened here, because ::close goes through the
// wrapper below, so that hook has to accept descriptors it never took over.
void append_record(const char* path, const std::string& text, const char* fake) {
    using OpenFunction = int (*)(const char*, int, ...);
    // Calling the next open directly keeps the record's own path away from the fake's stand_in
    // hook.
    static const auto real_open = next_symbol<OpenFunction>("open");
    const int fd = real_open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        // A short write counts as a failure too; the cast makes the comparison signed, so that -1
        // is told apart from a length.
        if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            std::fprintf(stderr, "%s: cannot write the record to %s\n", fake, path);
        }
        ::close(fd);
    }
}

} // namespace q7352::preload

namespace {

using q7352::preload::next_symbol;

using OpenFunction = int (*)(const char*, int, ...);
using OpenatFunction = int (*)(int, const char*, int, ...);

// The mode is there only when the flags create a file.
mode_t mode_argument(int flags, va_list arguments) {
    // O_TMPFILE includes the O_DIRECTORY bit, so the whole mask is compared: O_DIRECTORY alone
    // shares a bit with it but passes no mode, and va_arg would read an argument that is not
    // there.
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

// The stand-in of each descriptor of the fake's, taken over or only looking at it.
std::map<int, std::string>& stand_ins() {
    // Never deleted, so that an open or close during exit, after static destructors have run,
    // still finds a live map.
    static auto* table = new std::map<int, std::string>;
    return *table;
}

// The stand-in for path: the fake's own, or for /proc/self/fd/N the one of descriptor N.
std::string stand_in_for(const char* path) {
    constexpr std::string_view kOwnDescriptors = "/proc/self/fd/";
    if (path != nullptr && std::string_view(path).starts_with(kOwnDescriptors)) {
        const std::string_view number = std::string_view(path).substr(kOwnDescriptors.size());
        int fd = -1;
        // The whole rest must be a number: "/proc/self/fd/7" looks up 7, while "7/x" stops early
        // and falls through to the hook. When parsing fails fd stays -1, which is never a key.
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), fd);
        const auto entry = stand_ins().find(fd);
        if (error == std::errc() && end == number.data() + number.size() &&
            entry != stand_ins().end()) {
            return entry->second;
        }
    }
    // A null path gets here as well, so the hook must accept one.
    return q7352::preload::stand_in(path);
}

int taken_over(int fd, int flags, const std::string& stand_in) {
    if (fd < 0) {
        return fd;
    }
    // The key is the number the real open gave, whatever take_over returns; assigning replaces a
    // stale entry under a reused number.
    stand_ins()[fd] = stand_in;
    return (flags & O_PATH) ? fd : q7352::preload::take_over(fd, stand_in);
}

int forward_open(const char* name, const char* path, int flags, mode_t mode) {
    // Looked up on each call, since a static would pin whichever of open and open64 came first.
    const auto real = next_symbol<OpenFunction>(name);
    const std::string stand_in = stand_in_for(path);
    if (stand_in.empty()) {
        return real(path, flags, mode);
    }
    return taken_over(real(stand_in.c_str(), flags, mode), flags, stand_in);
}

int forward_openat(const char* name, int dir, const char* path, int flags, mode_t mode) {
    const auto real = next_symbol<OpenatFunction>(name);
    // Only path is matched, not dir: a relative path reaches the hook as the caller wrote it.
    const std::string stand_in = stand_in_for(path);
    if (stand_in.empty()) {
        return real(dir, path, flags, mode);
    }
    return taken_over(real(dir, stand_in.c_str(), flags, mode), flags, stand_in);
}

// fstat and fstat64 alike: the real call, then a fake's descriptor shown as its device.
template <typename Info> int fake_fstat(const char* name, int fd, Info* info) {
    using FstatFunction = int (*)(int, Info*);
    static const auto real = next_symbol<FstatFunction>(name);
    const int result = real(fd, info);
    // info is filled in only when the real call succeeded.
    if (const auto entry = stand_ins().find(fd); result == 0 && entry != stand_ins().end()) {
        if (const auto device = q7352::preload::device_number(entry->second)) {
            // Swaps the file type and keeps the permission bits: a regular file's 0100644 becomes
            // 020644.
            info->st_mode = S_IFCHR | (info->st_mode & 07777);
            info->st_rdev = *device;
        }
    }
    return result;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return forward_open("open", path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return forward_open("open64", path, flags, mode);
}

__attribute__((visibility("default"))) int openat(int dir, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return forward_openat("openat", dir, path, flags, mode);
}

__attribute__((visibility("default"))) int openat64(int dir, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return forward_openat("openat64", dir, path, flags, mode);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    // Any value, even -1 or 0, is the final answer; only an empty optional lets the request go on,
    // so a hook can also just watch.
    if (const auto answer = q7352::preload::fake_ioctl(fd, request, argument)) {
        return *answer;
    }
    using IoctlFunction = int (*)(int, unsigned long, ...);
    static const auto real = next_symbol<IoctlFunction>("ioctl");
    return real(fd, request, argument);
}

__attribute__((visibility("default"))) int fstat(int fd, struct stat* info) {
    return fake_fstat("fstat", fd, info);
}

__attribute__((visibility("default"))) int fstat64(int fd, struct stat64* info) {
    return fake_fstat("fstat64", fd, info);
}

__attribute__((visibility("default"))) int close(int fd) {
    // Both steps come before the real close: afterwards another thread's open could get the same
    // number, and its new entry would be erased.
    q7352::preload::closing(fd);
    stand_ins().erase(fd);
    using CloseFunction = int (*)(int);
    static const auto real = next_symbol<CloseFunction>("close");
    return real(fd);
}

} // extern "C"
