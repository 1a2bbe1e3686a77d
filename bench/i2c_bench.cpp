// SPDX-License-Identifier: GPL-2.0-or-later
// How the I²C adapter uses the kernel: the real romburn and romdump on the fake i2c-dev
// driver of the tests, on an adapter of each kind, counting the ioctls of a full read and a
// full write and timing the write from the fake's own timestamps.
#include "bench/run_figures.h"
#include "sim/eeprom.h"
#include "testbed/i2c/fake_i2c_board.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using namespace q7352::bench;
using namespace q7352::testing;

// One row of the benchmark: the label printed above its results, and the adapter kind given to the
// fake board.
struct Kind {
    const char* name;
    AdapterKind kind;
};

constexpr Kind kKinds[] = {
    {"plain I²C", AdapterKind::PlainI2c},
    {"SMBus I²C blocks", AdapterKind::SmbusI2cBlock},
    {"SMBus byte data", AdapterKind::SmbusByteData},
};

// Other ioctls of a run still count as kernel calls but not as transfers, so the transfer count
// can be the lower of the two.
bool is_transfer(const I2cCall& call) {
    return call.call == "rdwr" || call.call == "smbus";
}

// Each run adds one sample to every vector, and main starts a fresh set for each kind, so no
// median mixes adapters. The counts are stored as doubles because median takes nothing else.
struct Figures {
    std::vector<double> read_calls, read_transfers, write_calls, write_polls, writes;
};

} // namespace

int main() {
    // The least time that waiting out 128 write cycles takes, used as the divisor of the printed
    // ratio: with a 5 ms cycle it is 640 ms, so a 672 ms write prints as 1.050.
    const double write_cycles_ms = 128 * Milliseconds(q7352::sim::kDefaultWriteCycle).count();
    std::printf("i2c on the fake adapter, %d runs of each tool on each kind; kernel calls are "
                "the ioctls on /dev/i2c-N\n",
                kRuns);
    for (const Kind& kind : kKinds) {
        Figures figures;
        for (int run = 0; run < kRuns; ++run) {
            // A new board for each run keeps its record to one romburn and one romdump, which is
            // why exactly two runs are expected below, the write first.
            const FakeI2cBoard board({{0, "fake adapter", kind.kind}});
            write_image(board.folder() / "97.dat");
            const ChildResult burned = run_child(board.program(ROMBURN_PROGRAM, "0"));
            // The chip stores the last cell meanwhile, as the window waits before its check.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const ChildResult dumped = run_child(board.program(ROMDUMP_PROGRAM, "0"));
            const auto runs = i2c_calls_by_run(board.record());
            // romburn reports success with status 1, romdump with 0.
            if (burned.status != 1 || dumped.status != 0 || runs.size() != 2) {
                std::fprintf(stderr, "i2c_bench: a tool failed: %s%s", burned.err.c_str(),
                             dumped.err.c_str());
                return 1;
            }
            // Keeping only the transfers makes front and back below the first and last of them,
            // whatever other ioctls surround them.
            std::vector<I2cCall> write;
            std::copy_if(runs[0].begin(), runs[0].end(), std::back_inserter(write), is_transfer);
            const auto read_transfers = std::count_if(runs[1].begin(), runs[1].end(), is_transfer);
            // A transfer that ended with any error counts as an unanswered poll.
            const auto unanswered = std::count_if(
                write.begin(), write.end(), [](const I2cCall& call) { return call.error != 0; });
            figures.read_calls.push_back(static_cast<double>(runs[1].size()));
            figures.read_transfers.push_back(static_cast<double>(read_transfers));
            figures.write_calls.push_back(static_cast<double>(runs[0].size()));
            figures.write_polls.push_back(static_cast<double>(unanswered));
            // Both timestamps come from the record, so process start-up and the sleep after
            // romburn stay out of the figure.
            figures.writes.push_back(Milliseconds(write.back().time - write.front().time).count());
        }
        std::printf("%s:\n", kind.name);
        // Each median is taken on its own, so the two numbers may come from different runs.
        std::printf("  full read:  %.0f kernel calls, %.0f of them transfers\n",
                    median(figures.read_calls), median(figures.read_transfers));
        std::printf("  full write: median %.0f kernel calls, %.0f of them polls the storing chip "
                    "left unanswered\n",
                    median(figures.write_calls), median(figures.write_polls));
        std::printf("  full write, first to last transfer: median %.1f ms = %.3f x 128 write "
                    "cycles\n",
                    median(figures.writes), median(figures.writes) / write_cycles_ms);
    }
    return 0;
}
