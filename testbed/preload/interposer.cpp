/*
 * Puts its own open, openat, ioctl and close in front of the C library's and leaves the decisions
 * to the fake it is linked with. An open asks stand_in for a replacement path: an empty answer
 * sends the call on unchanged, otherwise the replacement is opened and its descriptor handed to
 * take_over. That descriptor ties later calls to the fake, as ioctl offers each request to
 * fake_ioctl first and close calls closing before the descriptor goes. The only state kept here is
 * the looked-up C library functions.
 */
#include "testbed/preload/interposer.h"

#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace q7352::preload {

void append_record(const char* path, const std::string& text, const char* fake) {
    using OpenFunction = int (*)(const char*, int, ...);
    // The C library's open, so that the record's path is not mapped and its descriptor not taken
    // over.
    static const auto real_open = next_symbol<OpenFunction>("open");
    const int fd = real_open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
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
    // O_TMPFILE contains the O_DIRECTORY bit, so the whole mask is compared: a plain O_DIRECTORY
    // open passes no mode, and reading one would be undefined.
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

int taken_over(int fd, const std::string& stand_in) {
    return fd < 0 ? fd : q7352::preload::take_over(fd, stand_in);
}

int forward_open(const char* name, const char* path, int flags, mode_t mode) {
    // Not static, unlike the lookups below: open and open64 share this function, and a static
    // would keep whichever name came first.
    const auto real = next_symbol<OpenFunction>(name);
    const std::string stand_in = q7352::preload::stand_in(path);
    if (stand_in.empty()) {
        return real(path, flags, mode);
    }
    return taken_over(real(stand_in.c_str(), flags, mode), stand_in);
}

int forward_openat(const char* name, int dir, const char* path, int flags, mode_t mode) {
    const auto real = next_symbol<OpenatFunction>(name);
    const std::string stand_in = q7352::preload::stand_in(path);
    if (stand_in.empty()) {
        return real(dir, path, flags, mode);
    }
    return taken_over(real(dir, stand_in.c_str(), flags, mode), stand_in);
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
    // An answer of -1 is still an answer, with errno set by the fake; only an empty optional goes
    // on to the C library.
    if (const auto answer = q7352::preload::fake_ioctl(fd, request, argument)) {
        return *answer;
    }
    using IoctlFunction = int (*)(int, unsigned long, ...);
    static const auto real = next_symbol<IoctlFunction>("ioctl");
    return real(fd, request, argument);
}

__attribute__((visibility("default"))) int close(int fd) {
    // Before the real close, while the number cannot yet be given to another open whose state
    // would be dropped instead.
    q7352::preload::closing(fd);
    using CloseFunction = int (*)(int);
    static const auto real = next_symbol<CloseFunction>("close");
    return real(fd);
}

} // extern "C"
