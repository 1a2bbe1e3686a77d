// SPDX-License-Identifier: GPL-2.0-or-later
// vlanctl set and load, from the start of the program to its end after the check: the read,
// the write, the wait for the last write cycle and the read-back. On the simulated switch
// the median of several one-row sets, to set beside panel_set's time from the click to the
// confirmation; on the fake I²C adapter of the tests, whose chip takes its 5 ms write cycles
// in real time, a one-row set, which writes only the cell that changes, beside the same set
// writing all 128 (--all-cells) and a load that changes every cell, against 128 write
// cycles.
#include "bench/run_figures.h"
#include "testbed/child_process.h"
#include "testbed/i2c/fake_i2c_board.h"
#include "testbed/image_files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace q7352::bench;
using namespace q7352::testing;

constexpr int kSets = 15;
constexpr std::chrono::microseconds kWriteCycle{5000};

// The factory image: the signature, the flag off, every port in every VLAN.
Bytes factory_image() {
    Bytes image(128, 0x00);
    image[0] = 0x55;
    image[1] = 0x99;
    for (std::size_t at = 13; at <= 20; ++at) {
        image[at] = 0xFF;
    }
    return image;
}

// Each run's time from start to end in milliseconds, or nothing when one did not end done.
std::vector<double> timed(const std::function<ChildSpec(int)>& run_number) {
    std::vector<double> took;
    for (int k = 0; k < kSets; ++k) {
        const ChildSpec child = run_number(k);
        const auto began = std::chrono::steady_clock::now();
        const ChildResult ended = run_child(child);
        took.push_back(Milliseconds(std::chrono::steady_clock::now() - began).count());
        if (ended.status != 0) {
            std::fprintf(stderr, "vlanctl_set: run %d did not end checked: %s", k + 1,
                         ended.err.c_str());
            return {};
        }
    }
    return took;
}

void print(const char* what, const std::vector<double>& took, const char* goal) {
    const auto [fastest, slowest] = std::minmax_element(took.begin(), took.end());
    std::printf("%s: %.1f ms median, %.1f to %.1f ms over %d runs%s\n", what, median(took),
                *fastest, *slowest, kSets, goal);
}

// A one-row set, each undoing the one before.
std::vector<std::string> one_row(int k, std::vector<std::string> options = {}) {
    options.insert(options.begin(), "set");
    options.push_back(k % 2 == 0 ? "PORT_2=1-4" : "PORT_2=all");
    return options;
}

} // namespace

int main() {
    const ScratchFolder folder;
    // The history of the writes goes into the scratch folder, not the user's.
    const std::pair<std::string, std::optional<std::string>> state = {"XDG_STATE_HOME",
                                                                      (folder / "state").string()};

    store(folder / "switch.bin", factory_image());
    const std::vector<double> simulated = timed([&](int k) {
        return ChildSpec{VLANCTL_PROGRAM,
                         one_row(k),
                         folder.path(),
                         {state, {"Q7352_PORT", "sim:" + (folder / "switch.bin").string()}},
                         {}};
    });
    if (simulated.empty()) {
        return 1;
    }
    print("vlanctl set on the simulated switch, start to checked", simulated, "");

    const FakeI2cBoard board({{.number = 0,
                               .name = "fake adapter",
                               .kind = AdapterKind::PlainI2c,
                               .write_cycle = kWriteCycle}});
    store(board.cells(0), factory_image());
    const auto on_i2c = [&](std::vector<std::string> arguments) {
        ChildSpec child = board.program(VLANCTL_PROGRAM, "0");
        child.arguments = std::move(arguments);
        child.environment.push_back(state);
        return child;
    };
    const std::vector<double> changed = timed([&](int k) { return on_i2c(one_row(k)); });
    store(board.cells(0), factory_image());
    const std::vector<double> every =
        timed([&](int k) { return on_i2c(one_row(k, {"--all-cells"})); });
    // A blank chip, read once, then a load that differs from it in every cell.
    const fs::path whole = board.folder() / "whole.dat";
    write_image(whole);
    Bytes signed_image = contents(whole);
    signed_image[0] = 0x55;
    signed_image[1] = 0x99;
    store(whole, signed_image);
    const std::vector<double> load = timed([&](int) {
        store(board.cells(0), Bytes(128, 0xFF));
        return on_i2c({"--tries", "1", "load", whole.string()});
    });
    if (changed.empty() || every.empty() || load.empty()) {
        return 1;
    }
    const double write_cycles_ms = 128 * Milliseconds(kWriteCycle).count();
    std::printf("on the fake I²C adapter, %lld ms write cycles in real time:\n",
                static_cast<long long>(kWriteCycle.count() / 1000));
    print("  one-row set, the cell that changes", changed, " (goal <= 150)");
    print("  one-row set, --all-cells", every, "");
    print("  load of a whole file that changes every cell", load, "");
    std::printf("  the load against 128 write cycles: %.3f (goal <= 1.3)\n",
                median(load) / write_cycles_ms);
    return 0;
}
