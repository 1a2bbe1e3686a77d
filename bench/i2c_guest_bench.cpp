// SPDX-License-Identifier: GPL-2.0-or-later
// The tools' wall time on a real kernel's I²C adapter beside the simulated switch's, run in
// the guest machine of the tests (testbed/guest/run-guest boots it and runs this there as
// root): romburn and romdump on the kernel's SMBus stub through i2c-dev, and on sim:, each
// as a process from start to end. The emulator slows both alike, so the ratio is what
// counts.
#include "bench/run_figures.h"
#include "testbed/child_process.h"
#include "testbed/guest/kernel_modules.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace q7352::bench;
using namespace q7352::testing;
using Clock = std::chrono::steady_clock;

struct Times {
    std::vector<double> writes, reads;
};

// One write and one read on setting, each timed as a process; false when a tool failed.
bool time_round_trip(const ScratchFolder& folder, const std::string& setting, Times& times) {
    ChildSpec child;
    child.folder = folder.path();
    child.environment = {{"Q7352_PORT", setting}};
    for (const auto& [tool, expected, into] : {std::tuple{ROMBURN_PROGRAM, 1, &times.writes},
                                               std::tuple{ROMDUMP_PROGRAM, 0, &times.reads}}) {
        child.program = tool;
        const auto started = Clock::now();
        const ChildResult result = run_child(child);
        into->push_back(Milliseconds(Clock::now() - started).count());
        if (result.status != expected) {
            std::fprintf(stderr, "i2c_guest_bench: %s on %s: %s", tool, setting.c_str(),
                         result.err.c_str());
            return false;
        }
        // Past the last write cycle of the simulated switch before the read.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace

int main() {
    for (const auto& [module, arguments] :
         {std::pair{"i2c-dev", ""}, {"i2c-stub", "chip_addr=0x50"}}) {
        if (const auto refused = load_module(GUEST_MODULES, module, arguments)) {
            std::fprintf(stderr, "i2c_guest_bench: %s\n", refused->c_str());
            return 1;
        }
    }
    const auto stub = adapter_named("SMBus stub driver");
    if (!stub) {
        std::fprintf(stderr, "i2c_guest_bench: no adapter named 'SMBus stub driver'\n");
        return 1;
    }
    const ScratchFolder folder;
    write_image(folder / "97.dat");
    const std::string i2c = "i2c:" + std::to_string(*stub);
    const std::string sim = "sim:" + (folder / "switch.bin").string();
    Times on_i2c, on_sim;
    for (int run = 0; run < kRuns; ++run) {
        if (!time_round_trip(folder, i2c, on_i2c) || !time_round_trip(folder, sim, on_sim)) {
            return 1;
        }
    }
    std::printf("i2c-stub beside the simulated switch in the guest, %d runs of each tool, wall "
                "time of each process:\n",
                kRuns);
    std::printf("full write: %s median %.1f ms, sim: median %.1f ms, ratio %.2f\n", i2c.c_str(),
                median(on_i2c.writes), median(on_sim.writes),
                median(on_i2c.writes) / median(on_sim.writes));
    std::printf("full read:  %s median %.1f ms, sim: median %.1f ms, ratio %.2f\n", i2c.c_str(),
                median(on_i2c.reads), median(on_sim.reads),
                median(on_i2c.reads) / median(on_sim.reads));
    return 0;
}
