// SPDX-License-Identifier: GPL-2.0-or-later
#include "testbed/hardware/call_record.h"

#include "link/port.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace q7352::testing {

// Turns the fake driver's log into calls and measures them: parsing comes first, calls_by_run then
// splits the calls by pid, and scl_phases and bus_time work on a parsed list. Those two ignore the
// pid and subtract times as they come, so they need one run's calls in time order. A log that
// cannot be opened gives no calls; a line lacking a field throws.
std::vector<Call> read_calls(const std::filesystem::path& record) {
    std::ifstream in(record);
    std::vector<Call> calls;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        long long time = 0;
        Call call;
        if (!(fields >> time >> call.pid >> call.name >> call.value >> call.error)) {
            throw std::runtime_error("unreadable record line: " + line);
        }
        call.time = std::chrono::nanoseconds(time);
        calls.push_back(std::move(call));
    }
    return calls;
}

std::vector<std::vector<Call>> calls_by_run(const std::filesystem::path& record) {
    std::vector<std::vector<Call>> runs;
    std::map<int, std::size_t> index;
    for (Call& call : read_calls(record)) {
        // A new pid gets the index of the run appended just below: pids 7, 9, 7 go to runs 0, 1,
        // 0.
        auto [at, fresh] = index.try_emplace(call.pid, runs.size());
        if (fresh) {
            runs.emplace_back();
        }
        runs[at->second].push_back(std::move(call));
    }
    return runs;
}

bool is_register_call(const Call& call) {
    static const std::set<std::string> names = {"wdata", "wcontrol", "rstatus",
                                                "rdata", "rcontrol", "datadir"};
    return names.contains(call.name);
}

std::vector<SclPhase> scl_phases(const std::vector<Call>& calls) {
    std::vector<SclPhase> phases;
    bool started = false;
    bool high = false;
    std::chrono::nanoseconds since{0};
    for (const Call& call : calls) {
        if (call.name != "wcontrol" || call.error != 0) {
            continue;
        }
        const bool now_high = call.value & kSclBit;
        // Rewriting the same level doesn't end a phase: high at 0, high at 3, low at 5, high at 9
        // gives high 5, low 4. The last level has no end and is left out.
        if (started && now_high == high) {
            continue;
        }
        if (started) {
            phases.push_back({high, call.time - since});
        }
        started = true;
        high = now_high;
        since = call.time;
    }
    return phases;
}

std::chrono::nanoseconds bus_time(const std::vector<Call>& calls) {
    const auto first = std::find_if(calls.begin(), calls.end(), is_register_call);
    const auto last = std::find_if(calls.rbegin(), calls.rend(), is_register_call);
    // Once a first register call exists, the reverse search has found one too, so both can be
    // dereferenced; a single call gives 0.
    if (first == calls.end()) {
        return std::chrono::nanoseconds(0);
    }
    return last->time - first->time;
}

} // namespace q7352::testing
