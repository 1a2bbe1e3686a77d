// SPDX-License-Identifier: GPL-2.0-or-later
// What the benchmarks of the tools share: the image they burn, and the figures of several
// runs of romburn and romdump on a fake port, summed up the same way for every backend.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace q7352::bench {

using Milliseconds = std::chrono::duration<double, std::milli>;

// How often each tool runs on a fake port, for a median that one slow run cannot move.
constexpr int kRuns = 7;

// The image that the benchmarks burn: 128 cells, each different from its neighbours.
inline void write_image(const std::filesystem::path& path) {
    std::ofstream image(path, std::ios::binary);
    for (int k = 0; k < 128; ++k) {
        image.put(static_cast<char>(k * 37 + 11));
    }
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A read has no wait longer than a busdelay between two port accesses, so the longer gaps
// between the timestamped accesses are time the machine took from the process.
template <typename Access>
std::chrono::nanoseconds interruptions(const std::vector<Access>& accesses) {
    std::chrono::nanoseconds total{0};
    for (std::size_t k = 1; k < accesses.size(); ++k) {
        const auto gap = accesses[k].time - accesses[k - 1].time;
        total += gap > std::chrono::microseconds(20) ? gap : std::chrono::nanoseconds(0);
    }
    return total;
}

// The bus figures of kRuns runs of each tool, in milliseconds.
struct RunFigures {
    std::vector<double> reads;
    std::vector<double> writes;
    std::vector<double> read_interruptions;
    double shortest_phase_us = 1e9;

    // Prints them against the goals, under the name of the backend and its fake.
    void print(const char* backend, double write_cycles_ms) const {
        const auto [fastest_read, slowest_read] = std::minmax_element(reads.begin(), reads.end());
        const auto [fastest_write, slowest_write] =
            std::minmax_element(writes.begin(), writes.end());
        std::printf("%s, %d runs of each tool\n", backend, kRuns);
        std::printf(
            "full read, start to stop: median %.2f ms (%.2f to %.2f; goal <= 21, floor 17.4)\n",
            median(reads), *fastest_read, *slowest_read);
        std::printf("  of which the machine took from the process: median %.2f ms\n",
                    median(read_interruptions));
        std::printf("full write, bus time:     median %.1f ms = %.3f x 128 write cycles "
                    "(%.3f to %.3f; goal <= 1.12)\n",
                    median(writes), median(writes) / write_cycles_ms,
                    *fastest_write / write_cycles_ms, *slowest_write / write_cycles_ms);
        std::printf("shortest SCL phase:       %.2f us (floor 4.7)\n", shortest_phase_us);
    }
};

} // namespace q7352::bench
