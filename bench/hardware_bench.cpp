// SPDX-License-Identifier: GPL-2.0-or-later
// How the ppdev backend drives the bus in real time: the real romburn and romdump on the
// fake ppdev driver, timed from the driver's own timestamps. A full read is a fixed
// sequence of about 3,700 delay units, which cannot take less than about 17.4 ms at the
// EEPROM's 4.7 us clock-low minimum; a full write waits out 128 write cycles.
#include "bench/run_figures.h"
#include "sim/eeprom.h"
#include "testbed/hardware/call_record.h"
#include "testbed/hardware/fake_port.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <vector>

namespace {

using namespace q7352::bench;
using namespace q7352::testing;

// romdump's register calls from the first to the stop condition's last write: the two
// writes of busidle after it come once the table is printed and temp.dat written.
std::vector<Call> read_transaction(const std::vector<Call>& calls) {
    std::vector<Call> bus;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(bus), is_register_call);
    bus.resize(bus.size() >= 2 ? bus.size() - 2 : 0);
    return bus;
}

} // namespace

int main() {
    const double write_cycles_ms = 128 * Milliseconds(q7352::sim::kDefaultWriteCycle).count();
    RunFigures figures;
    for (int run = 0; run < kRuns; ++run) {
        FakePort port;
        write_image(port.folder() / "97.dat");
        const ChildResult burned = run_child(port.program(ROMBURN_PROGRAM));
        const ChildResult dumped = run_child(port.program(ROMDUMP_PROGRAM));
        const auto runs = calls_by_run(port.record());
        if (burned.status != 1 || dumped.status != 0 || runs.size() != 2) {
            std::fprintf(stderr, "hardware_bench: a tool failed: %s%s", burned.err.c_str(),
                         dumped.err.c_str());
            return 1;
        }
        figures.writes.push_back(Milliseconds(bus_time(runs[0])).count());
        const auto read = read_transaction(runs[1]);
        figures.reads.push_back(Milliseconds(bus_time(read)).count());
        figures.read_interruptions.push_back(Milliseconds(interruptions(read)).count());
        for (const auto& calls : runs) {
            for (const SclPhase& phase : scl_phases(calls)) {
                figures.shortest_phase_us =
                    std::min(figures.shortest_phase_us, phase.length.count() / 1000.0);
            }
        }
    }
    figures.print("ppdev on the fake driver", write_cycles_ms);
    return 0;
}
