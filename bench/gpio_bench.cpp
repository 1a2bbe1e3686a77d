// SPDX-License-Identifier: GPL-2.0-or-later
// How the GPIO backend drives the bus in real time: the real romburn and romdump on the
// fake GPIO chip of the tests, timed from the fake's own timestamps, and what one line
// change costs. The fake answers in the tool's own process, so a real chip adds a system
// call to every change; gpio_line_change measures one for scale.
#include "bench/run_figures.h"
#include "sim/eeprom.h"
#include "testbed/gpio/fake_gpio_board.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <vector>

namespace {

using namespace q7352::bench;
using namespace q7352::testing;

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

} // namespace

int main() {
    const double write_cycles_ms = 128 * Milliseconds(q7352::sim::kDefaultWriteCycle).count();
    const std::string setting = gpio_setting("gpiochip0", kThreeLines);
    RunFigures figures;
    for (int run = 0; run < kRuns; ++run) {
        FakeGpioBoard board;
        write_image(board.folder() / "97.dat");
        const ChildResult burned = run_child(board.program(ROMBURN_PROGRAM, setting));
        const ChildResult dumped = run_child(board.program(ROMDUMP_PROGRAM, setting));
        const auto runs = line_events_by_run(board.record());
        if (burned.status != 1 || dumped.status != 0 || runs.size() != 2) {
            std::fprintf(stderr, "gpio_bench: a tool failed: %s%s", burned.err.c_str(),
                         dumped.err.c_str());
            return 1;
        }
        figures.writes.push_back(Milliseconds(span(line_calls(runs[0]))).count());
        // From the start condition's SDA fall to the stop condition's last change: the two
        // changes of busidle come once the table is printed and temp.dat written.
        auto read = line_calls(runs[1]);
        read.resize(read.size() >= 2 ? read.size() - 2 : 0);
        figures.reads.push_back(Milliseconds(span(read)).count());
        figures.read_interruptions.push_back(Milliseconds(interruptions(read)).count());
        for (const auto& events : runs) {
            for (const LinePhase& phase : line_phases(events, kThreeLines.scl)) {
                figures.shortest_phase_us =
                    std::min(figures.shortest_phase_us, phase.length.count() / 1000.0);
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
    figures.print("gpio on the fake chip", write_cycles_ms);
    std::printf("one port write that changes a line: %.0f ns; one that changes none: %.0f ns\n",
                change_ns, same_ns);
    std::printf("  a real chip adds a system call to each change, at least %.0f ns here\n",
                kernel_ns);
    return 0;
}
