// SPDX-License-Identifier: GPL-2.0-or-later
// What every fake device loaded with LD_PRELOAD into a tool under test shares: open,
// open64, openat, openat64, ioctl, fstat, fstat64 and close wrapped so that the fake sees
// the calls on its own files and every other call goes to the C library. A descriptor that
// only looks at a stand-in (O_PATH) is shown by fstat as the fake's device but not taken
// over; one opened through such a descriptor (/proc/self/fd/N) is the fake's as well. A
// fake defines the five hooks below and gets the wrappers by linking interposer.cpp in.
#pragma once

#include <dlfcn.h>
#include <optional>
#include <string>
#include <sys/types.h>

namespace q7352::preload {

// The C library's own function behind this library's wrapper of the same name.
template <typename Function> Function next_symbol(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// The file to open in place of path when path is one of the fake's, or an empty string
// when it is not, to open path itself. The stand-in is really opened, so that the caller's
// permissions decide as they would on the device node.
std::string stand_in(const char* path);

// Takes over fd, just opened on the stand-in; returns what the caller's open returns.
int take_over(int fd, const std::string& stand_in);

// The answer to an ioctl on fd, or none when fd is not one of the fake's.
std::optional<int> fake_ioctl(int fd, unsigned long request, void* argument);

// Lets go of fd, when it is one of the fake's, just before the C library closes it.
void closing(int fd);

// The character device that fstat shows a descriptor on stand_in as; none to show the
// stand-in as it is.
std::optional<dev_t> device_number(const std::string& stand_in);

// Appends text to the file at path, in one write so that the records of two processes
// never interleave; says on stderr, in the fake's name, when it cannot.
void append_record(const char* path, const std::string& text, const char* fake);

} // namespace q7352::preload
