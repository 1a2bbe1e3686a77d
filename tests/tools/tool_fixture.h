// SPDX-License-Identifier: GPL-2.0-or-later
// A scratch folder with a simulated switch: the tools run in work/, the switch keeps its
// cells in switch.bin beside it.
#pragma once

#include "testbed/child_process.h"
#include "testbed/image_files.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace q7352::testing {

// size bytes, each from its index by a formula that visits every value.
inline Bytes pattern(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 37 + seed);
    }
    return bytes;
}

inline std::string read_text(const std::filesystem::path& path) {
    const Bytes bytes = contents(path);
    return {bytes.begin(), bytes.end()};
}

struct Levels {
    bool scl = false;
    bool sda = false;
    bool operator==(const Levels&) const = default;
};

// The levels that a VCD trace of SCL ("!") and SDA ("\"") leaves the lines in.
inline Levels final_levels(const std::string& vcd) {
    Levels levels;
    std::size_t at = vcd.find("$enddefinitions");
    while ((at = vcd.find('\n', at)) != std::string::npos && ++at < vcd.size()) {
        const std::string_view line(vcd.data() + at, std::min<std::size_t>(2, vcd.size() - at));
        if (line == "0!" || line == "1!") {
            levels.scl = line[0] == '1';
        } else if (line == "0\"" || line == "1\"") {
            levels.sda = line[0] == '1';
        }
    }
    return levels;
}

// The time of a VCD trace's last timestamp.
inline std::chrono::nanoseconds trace_end(const std::string& vcd) {
    const auto at = vcd.rfind("\n#");
    return std::chrono::nanoseconds(at == std::string::npos ? 0 : std::stoll(vcd.substr(at + 2)));
}

class ToolTest : public ::testing::Test {
protected:
    ToolTest() { std::filesystem::create_directory(work_); }

    std::string port(const std::string& options = "") const {
        return "sim:" + switch_.string() + options;
    }
    // A run of the program in work/, with Q7352_PORT set to the setting or, with none, unset.
    ChildSpec tool(const std::filesystem::path& program,
                   const std::optional<std::string>& setting) const {
        return {program, {}, work_, {{"Q7352_PORT", setting}}, {}};
    }
    ChildResult romdump(const std::optional<std::string>& setting) const {
        return run_child(tool(ROMDUMP, setting));
    }
    ChildResult romburn(const std::optional<std::string>& setting) const {
        return run_child(tool(ROMBURN, setting));
    }
    // A run that might block, on a FIFO for one: a tool still running after a few seconds
    // is ended by SIGALRM, and the case fails on its status instead of hanging the test.
    static ChildResult run_bounded(ChildSpec child) {
        child.before_exec = [then = std::move(child.before_exec)] {
            ::alarm(kLongestRunSeconds);
            if (then) {
                then();
            }
        };
        return run_child(child);
    }
    static constexpr unsigned kLongestRunSeconds = 10;

    ScratchFolder folder_;
    std::filesystem::path work_ = folder_ / "work";
    std::filesystem::path switch_ = folder_ / "switch.bin";
};

} // namespace q7352::testing
