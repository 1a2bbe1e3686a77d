// SPDX-License-Identifier: GPL-2.0-or-later
// Direct port I/O for a tool under test that must never reach a port, loaded with
// LD_PRELOAD: the system's lock folder is a scratch folder, and ioperm can be made to
// answer as if the ports were granted, for a tool that only opens the port and holds it
// (port_holder), never reading or writing a register. Every other call goes to the C
// library.
//
// Environment:
//   FAKE_IO_LOCKS  the folder that stands for /run/lock
//   FAKE_IO_GRANT  when set, ioperm succeeds without asking the kernel
#include "testbed/preload/interposer.h"

#include <cstdlib>
#include <string_view>

namespace {

constexpr std::string_view kLockFolder = "/run/lock/";

} // namespace

namespace q7352::preload {

std::string stand_in(const char* path) {
    const char* folder = std::getenv("FAKE_IO_LOCKS");
    if (path == nullptr || folder == nullptr || !std::string_view(path).starts_with(kLockFolder)) {
        return {};
    }
    return std::string(folder) + "/" + (path + kLockFolder.size());
}

int take_over(int fd, const std::string&) {
    return fd;
}

std::optional<int> fake_ioctl(int, unsigned long, void*) {
    return std::nullopt;
}

void closing(int) {}

std::optional<dev_t> device_number(const std::string&) {
    return std::nullopt;
}

} // namespace q7352::preload

extern "C" {

__attribute__((visibility("default"))) int ioperm(unsigned long from, unsigned long count, int on) {
    if (std::getenv("FAKE_IO_GRANT") != nullptr) {
        return 0;
    }
    using IopermFunction = int (*)(unsigned long, unsigned long, int);
    static const auto real = q7352::preload::next_symbol<IopermFunction>("ioperm");
    return real(from, count, on);
}

} // extern "C"
