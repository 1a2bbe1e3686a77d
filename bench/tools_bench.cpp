// SPDX-License-Identifier: GPL-2.0-or-later
// How romburn and romdump fare on the simulated switch: the simulated time of a full
// write against the write cycles it has to wait for, the bus time of a full read, the
// wall time of a write-and-read round trip as processes, and each tool's peak memory.
#include "bench/run_figures.h"
#include "testbed/image_files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using q7352::bench::median;
using Clock = std::chrono::steady_clock;

constexpr double kWriteCycleMs = 5.0; // the simulated switch's default
constexpr std::chrono::milliseconds kLastCycle{20};
constexpr int kCells = 128;
constexpr int kRoundTrips = 25;

struct Run {
    int status = -1;
    long peak_kib = 0;
    double wall_ms = 0;
};

// Runs a tool in folder with Q7352_PORT set to port and its output thrown away.
Run run_tool(const char* tool, const fs::path& folder, const std::string& port) {
    ::setenv("Q7352_PORT", port.c_str(), 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(tool), nullptr};
    Run run;
    const auto started = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, tool, &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        rusage usage{};
        if (::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
            run.status = WEXITSTATUS(status);
            run.peak_kib = usage.ru_maxrss;
        }
    }
    run.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// The last and the first timestamp of a trace that changed after its start, in ms.
struct TraceSpan {
    double end_ms = 0;
    double last_change_ms = 0;
};

TraceSpan trace_span(const fs::path& path) {
    std::ifstream in(path);
    TraceSpan span;
    double previous = 0;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '#') {
            previous = span.end_ms;
            span.end_ms = std::strtod(line.c_str() + 1, nullptr) / 1e6;
        }
    }
    span.last_change_ms = previous;
    return span;
}

} // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "q7352-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;
    const std::string cells = (folder / "switch.bin").string();
    q7352::bench::write_image(folder / "97.dat");

    const Run burn =
        run_tool(ROMBURN_PROGRAM, folder, "sim:" + cells + ",trace=" + (folder / "burn.vcd").string());
    const Run dump =
        run_tool(ROMDUMP_PROGRAM, folder, "sim:" + cells + ",trace=" + (folder / "dump.vcd").string());
    if (burn.status != 1 || dump.status != 0) {
        std::fprintf(stderr, "tools failed: romburn %d, romdump %d\n", burn.status, dump.status);
        return 1;
    }
    const TraceSpan write = trace_span(folder / "burn.vcd");
    const TraceSpan read = trace_span(folder / "dump.vcd");
    const double cycles_ms = kCells * kWriteCycleMs;
    std::printf("full write, simulated:  %8.2f ms = %.3f x 128 x tWR (goal <= 1.12)\n",
                write.end_ms, write.end_ms / cycles_ms);
    std::printf("full read, simulated:   %8.2f ms on the bus, to the last line change\n",
                read.last_change_ms);

    std::vector<double> round_trips;
    long burn_peak = 0;
    long dump_peak = 0;
    for (int i = 0; i < kRoundTrips; ++i) {
        const Run b = run_tool(ROMBURN_PROGRAM, folder, "sim:" + cells);
        // The chip stores the last cell for a write cycle after romburn has ended; the
        // window waits that out before it reads back, and so does the round trip, outside
        // the time it counts.
        std::this_thread::sleep_for(kLastCycle);
        const Run d = run_tool(ROMDUMP_PROGRAM, folder, "sim:" + cells);
        if (q7352::testing::contents(folder / "temp.dat") !=
            q7352::testing::contents(folder / "97.dat")) {
            std::fprintf(stderr, "the round trip read back other cells than it wrote\n");
            return 1;
        }
        round_trips.push_back(b.wall_ms + d.wall_ms);
        burn_peak = std::max(burn_peak, b.peak_kib);
        dump_peak = std::max(dump_peak, d.peak_kib);
    }
    std::printf("round trip, wall:       %8.2f ms median, %.2f ms best of %d (goal < 50)\n",
                median(round_trips), *std::min_element(round_trips.begin(), round_trips.end()),
                kRoundTrips);
    std::printf("peak resident memory:   romburn %ld KiB, romdump %ld KiB (goal < 4096)\n",
                burn_peak, dump_peak);

    fs::remove_all(folder);
    return 0;
}
