// SPDX-License-Identifier: GPL-2.0-or-later
// The record of calls that the fake ppdev driver keeps, read back for the tests and the
// benchmark.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace q7352::testing {

struct Call {
    std::chrono::nanoseconds time; // CLOCK_MONOTONIC
    int pid;
    std::string name; // open, excl, claim, wdata, wcontrol, rstatus, ..., release, close
    unsigned value;
    int error; // 0, or the errno it was answered with
};

std::vector<Call> read_calls(const std::filesystem::path& record);

// The calls of each process, in the order in which the processes first appear.
std::vector<std::vector<Call>> calls_by_run(const std::filesystem::path& record);

// True for the calls that read or write one of the port's registers.
bool is_register_call(const Call& call);

// The time that SCL stayed at each level: from one change of the level written to the
// control register to the next.
struct SclPhase {
    bool high;
    std::chrono::nanoseconds length;
};
std::vector<SclPhase> scl_phases(const std::vector<Call>& calls);

// From the first register call to the last: how long the run held the bus.
std::chrono::nanoseconds bus_time(const std::vector<Call>& calls);

} // namespace q7352::testing
