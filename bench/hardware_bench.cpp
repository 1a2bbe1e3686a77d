// How the ppdev backend drives the bus in real time: the real romburn and romdump on the
// fake ppdev driver, timed from the driver's own timestamps. A full read is a fixed
// sequence of about 3,700 delay units, which cannot take less than about 17.4 ms at the
// EEPROM's 4.7 us clock-low minimum; a full write waits out 128 write cycles.
#include "sim/eeprom.h"
#include "tests/hardware/call_record.h"
#include "tests/hardware/fake_port.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using namespace q7352::testing;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int kRuns = 7;

// romdump's register calls from the first to the stop condition's last write: the two
// writes of busidle after it come once the table is printed and temp.dat written.
std::vector<Call> read_transaction(const std::vector<Call>& calls) {
    std::vector<Call> bus;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(bus), is_register_call);
    bus.resize(bus.size() >= 2 ? bus.size() - 2 : 0);
    return bus;
}

// A read has no wait longer than a busdelay between two register calls, so a longer gap
// is time the machine took from the process.
std::chrono::nanoseconds interruptions(const std::vector<Call>& calls) {
    std::chrono::nanoseconds total{0};
    const Call* previous = nullptr;
    for (const Call& call : calls) {
        if (!is_register_call(call)) {
            continue;
        }
        if (previous != nullptr && call.time - previous->time > std::chrono::microseconds(20)) {
            total += call.time - previous->time;
        }
        previous = &call;
    }
    return total;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main() {
    const double write_cycles_ms = 128 * Milliseconds(q7352::sim::kDefaultWriteCycle).count();
    std::vector<double> reads, writes, read_interruptions;
    double shortest_phase_us = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        FakePort port;
        std::ofstream image(port.folder() / "97.dat", std::ios::binary);
        for (int k = 0; k < 128; ++k) {
            image.put(static_cast<char>(k * 37 + 11));
        }
        image.close();
        const ChildResult burned = run_child(port.program(ROMBURN_PROGRAM));
        const ChildResult dumped = run_child(port.program(ROMDUMP_PROGRAM));
        const auto runs = calls_by_run(port.record());
        if (burned.status != 1 || dumped.status != 0 || runs.size() != 2) {
            std::fprintf(stderr, "hardware_bench: a tool failed: %s%s", burned.err.c_str(),
                         dumped.err.c_str());
            return 1;
        }
        writes.push_back(Milliseconds(bus_time(runs[0])).count());
        const auto read = read_transaction(runs[1]);
        reads.push_back(Milliseconds(bus_time(read)).count());
        read_interruptions.push_back(Milliseconds(interruptions(read)).count());
        for (const auto& calls : runs) {
            for (const SclPhase& phase : scl_phases(calls)) {
                shortest_phase_us = std::min(shortest_phase_us, phase.length.count() / 1000.0);
            }
        }
    }
    const auto [fastest_read, slowest_read] = std::minmax_element(reads.begin(), reads.end());
    const auto [fastest_write, slowest_write] = std::minmax_element(writes.begin(), writes.end());
    std::printf("ppdev on the fake driver, %d runs of each tool\n", kRuns);
    std::printf("full read, start to stop: median %.2f ms (%.2f to %.2f; goal <= 21, floor 17.4)\n",
                median(reads), *fastest_read, *slowest_read);
    std::printf("  of which the machine took from the process: median %.2f ms\n",
                median(read_interruptions));
    std::printf("full write, bus time:     median %.1f ms = %.3f x 128 write cycles "
                "(%.3f to %.3f; goal <= 1.12)\n",
                median(writes), median(writes) / write_cycles_ms, *fastest_write / write_cycles_ms,
                *slowest_write / write_cycles_ms);
    std::printf("shortest SCL phase:       %.2f us (floor 4.7)\n", shortest_phase_us);
    return 0;
}
