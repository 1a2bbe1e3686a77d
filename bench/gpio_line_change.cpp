// SPDX-License-Identifier: GPL-2.0-or-later
// Run by gpio_bench on the fake GPIO chip: the time of one port write that changes a line,
// of one that leaves it as it is, and, for scale, of one system call's round trip into the
// kernel, which a real chip adds to every change. Prints the three in ns, one line.
#include "link/delay_floor.h"
#include "link/port.h"

#include <cstdio>
#include <linux/gpio.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int kWrites = 20000;

template <typename Step> double nanoseconds_per(Step step) {
    const auto start = q7352::monotonic_time();
    for (int k = 0; k < kWrites; ++k) {
        step(k);
    }
    return static_cast<double>((q7352::monotonic_time() - start).count()) / kWrites;
}

} // namespace

int main() {
    q7352::OpenedPort opened = q7352::open_port_from_environment();
    if (!opened.port) {
        std::fprintf(stderr, "gpio_line_change: %s\n", opened.error.c_str());
        return 3;
    }
    q7352::Port& port = *opened.port;
    const double change = nanoseconds_per([&](int k) {
        port.portwrite(q7352::kControlRegister, k % 2 ? q7352::kSclHigh : q7352::kSclLow);
    });
    const double same =
        nanoseconds_per([&](int) { port.portwrite(q7352::kControlRegister, q7352::kSclHigh); });
    // An ioctl that the kernel turns away at once: the cheapest way in and out.
    const int fd = ::eventfd(0, EFD_CLOEXEC);
    gpio_v2_line_values values{1, 1};
    const double kernel = nanoseconds_per(
        [&](int) { static_cast<void>(::ioctl(fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &values)); });
    ::close(fd);
    std::printf("%.1f %.1f %.1f\n", change, same, kernel);
    return 0;
}
