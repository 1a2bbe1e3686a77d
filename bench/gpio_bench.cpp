// How the GPIO backend drives the bus in real time: the real romburn and romdump on the
// fake GPIO chip of the tests, timed from the fake's own timestamps, and what one line
// change costs. The fake answers in the tool's own process, so a real chip adds a system
// call to every change; gpio_line_change measures one for scale.
#include "sim/eeprom.h"
#include "tests/gpio/fake_gpio_board.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

using namespace q7352::testing;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int kRuns = 7;

bool is_line_call(const LineEvent& event) {
    return event.name == "set" || event.name == "get";
}

std::vector<LineEvent> line_calls(const std::vector<LineEvent>& events) {
    std::vector<LineEvent> calls;
    std::copy_if(events.begin(), events.end(), std::back_inserter(calls), is_line_call);
    return calls;
}

std::chrono::nanoseconds span(const std::vector<LineEvent>& calls) {
    return calls.empty() ? std::chrono::nanoseconds(0) : calls.back().time - calls.front().time;
}

// A read has no wait longer than a busdelay between two line calls, so a longer gap is
// time the machine took from the process.
std::chrono::nanoseconds interruptions(const std::vector<LineEvent>& calls) {
    std::chrono::nanoseconds total{0};
    for (std::size_t k = 1; k < calls.size(); ++k) {
        const auto gap = calls[k].time - calls[k - 1].time;
        total += gap > std::chrono::microseconds(20) ? gap : std::chrono::nanoseconds(0);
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
    const std::string setting = gpio_setting("gpiochip0", kThreeLines);
    std::vector<double> reads, writes, read_interruptions;
    double shortest_phase_us = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        FakeGpioBoard board;
        std::ofstream image(board.folder() / "97.dat", std::ios::binary);
        for (int k = 0; k < 128; ++k) {
            image.put(static_cast<char>(k * 37 + 11));
        }
        image.close();
        const ChildResult burned = run_child(board.program(ROMBURN_PROGRAM, setting));
        const ChildResult dumped = run_child(board.program(ROMDUMP_PROGRAM, setting));
        const auto runs = line_events_by_run(board.record());
        if (burned.status != 1 || dumped.status != 0 || runs.size() != 2) {
            std::fprintf(stderr, "gpio_bench: a tool failed: %s%s", burned.err.c_str(),
                         dumped.err.c_str());
            return 1;
        }
        writes.push_back(Milliseconds(span(line_calls(runs[0]))).count());
        // From the start condition's SDA fall to the stop condition's last change: the two
        // changes of busidle come once the table is printed and temp.dat written.
        auto read = line_calls(runs[1]);
        read.resize(read.size() >= 2 ? read.size() - 2 : 0);
        reads.push_back(Milliseconds(span(read)).count());
        read_interruptions.push_back(Milliseconds(interruptions(read)).count());
        for (const auto& events : runs) {
            for (const LinePhase& phase : line_phases(events, kThreeLines.scl)) {
                shortest_phase_us = std::min(shortest_phase_us, phase.length.count() / 1000.0);
            }
        }
    }
    FakeGpioBoard board;
    const ChildResult changes = run_child(board.program(GPIO_LINE_CHANGE_PROGRAM, setting));
    double change_ns = 0, same_ns = 0, kernel_ns = 0;
    if (changes.status != 0 ||
        !(std::istringstream(changes.out) >> change_ns >> same_ns >> kernel_ns)) {
        std::fprintf(stderr, "gpio_bench: gpio_line_change failed: %s", changes.err.c_str());
        return 1;
    }
    const auto [fastest_read, slowest_read] = std::minmax_element(reads.begin(), reads.end());
    const auto [fastest_write, slowest_write] = std::minmax_element(writes.begin(), writes.end());
    std::printf("gpio on the fake chip, %d runs of each tool\n", kRuns);
    std::printf("full read, start to stop: median %.2f ms (%.2f to %.2f; goal <= 21, floor 17.4)\n",
                median(reads), *fastest_read, *slowest_read);
    std::printf("  of which the machine took from the process: median %.2f ms\n",
                median(read_interruptions));
    std::printf("full write, bus time:     median %.1f ms = %.3f x 128 write cycles "
                "(%.3f to %.3f; goal <= 1.12)\n",
                median(writes), median(writes) / write_cycles_ms, *fastest_write / write_cycles_ms,
                *slowest_write / write_cycles_ms);
    std::printf("shortest SCL phase:       %.2f us (floor 4.7)\n", shortest_phase_us);
    std::printf("one port write that changes a line: %.0f ns; one that changes none: %.0f ns\n",
                change_ns, same_ns);
    std::printf("  a real chip adds a system call to each change, at least %.0f ns here\n",
                kernel_ns);
    return 0;
}
