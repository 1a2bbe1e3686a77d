// SPDX-License-Identifier: GPL-2.0-or-later
// The tools on the CH341A's stand-in in the guest machine of the tests (testbed/guest/run-guest
// boots it and runs this there as root): romburn's full write and romdump's full read through
// dummy_hcd, libusb and usbfs, each counted in bulk transfers (as the tool submits them to
// usbfs, in testbed's record) and timed twice, as a process from start to end and on the bus,
// from the first packet that the gadget takes in to the last. The write goes against the 128
// write cycles of the chip. Then vlanctl's one-row set from start to checked, which writes the
// one cell that changes, beside the same set writing all 128 (--all-cells).
#include "bench/run_figures.h"
#include "sim/eeprom.h"
#include "testbed/child_process.h"
#include "testbed/guest/ch341_stand.h"
#include "testbed/guest/kernel_modules.h"
#include "testbed/image_files.h"
#include "testbed/usb/usbfs_record.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace q7352::bench;
using namespace q7352::testing;
using Clock = std::chrono::steady_clock;

struct Figures {
    std::vector<double> process_ms, bus_ms, out, in;
};

// One run of tool on the only CH341A, into figures; false when it failed.
bool measure(const ScratchFolder& folder, Ch341Stand& stand, const char* tool, int expected,
             Figures& figures) {
    const auto record = folder / "usbfs.log";
    std::filesystem::remove(record);
    ChildSpec child;
    child.program = tool;
    child.folder = folder.path();
    child.environment = {{"Q7352_PORT", "ch341:"},
                         {"LD_PRELOAD", USBFS_RECORD_PRELOAD},
                         {"USBFS_RECORD", record.string()}};
    stand.packets();
    const auto started = Clock::now();
    const ChildResult result = run_child(child);
    figures.process_ms.push_back(Milliseconds(Clock::now() - started).count());
    const std::vector<Packet> packets = stand.packets();
    if (result.status != expected || packets.empty()) {
        std::fprintf(stderr, "ch341_guest_bench: %s: status %d, %zu packets: %s", tool,
                     result.status, packets.size(), result.err.c_str());
        return false;
    }
    figures.bus_ms.push_back((packets.back().time - packets.front().time) / 1e6);
    const std::vector<BulkTransfer> transfers = bulk_transfers(record);
    const auto in = std::count_if(transfers.begin(), transfers.end(),
                                  [](const BulkTransfer& transfer) { return transfer.in; });
    figures.in.push_back(static_cast<double>(in));
    figures.out.push_back(static_cast<double>(transfers.size()) - static_cast<double>(in));
    return true;
}

// A one-row set, each undoing the one before, from start to checked in milliseconds; none
// when one failed.
std::vector<double> one_row_sets(const ScratchFolder& folder, const std::string& option) {
    std::vector<double> took;
    for (int run = 0; run < kRuns; ++run) {
        ChildSpec child;
        child.program = VLANCTL_PROGRAM;
        child.arguments = {"set", run % 2 == 0 ? "PORT_2=1-4" : "PORT_2=all"};
        if (!option.empty()) {
            child.arguments.push_back(option);
        }
        child.folder = folder.path();
        // The guest's root is read-only: the history and the tools' folders go in the share.
        child.environment = {{"Q7352_PORT", "ch341:"},
                             {"XDG_STATE_HOME", (folder / "state").string()},
                             {"TMPDIR", folder.path().string()}};
        const auto started = Clock::now();
        const ChildResult result = run_child(child);
        took.push_back(Milliseconds(Clock::now() - started).count());
        if (result.status != 0) {
            std::fprintf(stderr, "ch341_guest_bench: vlanctl set %s: status %d: %s", option.c_str(),
                         result.status, result.err.c_str());
            return {};
        }
    }
    return took;
}

void print(const char* what, const Figures& figures) {
    std::printf("%s: %.0f bulk transfers out, %.0f in; median %.1f ms as a process, %.1f ms on "
                "the bus\n",
                what, median(figures.out), median(figures.in), median(figures.process_ms),
                median(figures.bus_ms));
}

} // namespace

int main() {
    for (const auto& [module, arguments] : kUsbGadgetModules) {
        if (const auto refused = load_module(GUEST_MODULES, module, arguments)) {
            std::fprintf(stderr, "ch341_guest_bench: %s\n", refused->c_str());
            return 1;
        }
    }
    const ScratchFolder folder;
    write_image(folder / "97.dat");
    Ch341Stand stand(0, folder.path());
    if (stand.place().empty()) {
        std::fprintf(stderr, "ch341_guest_bench: the gadget did not come up\n");
        return 1;
    }
    Figures writes, reads;
    for (int run = 0; run < kRuns; ++run) {
        if (!measure(folder, stand, ROMBURN_PROGRAM, 1, writes) ||
            !measure(folder, stand, ROMDUMP_PROGRAM, 0, reads)) {
            return 1;
        }
    }
    // The switch's signature first: vlanctl takes no other image for a configuration.
    std::vector<std::uint8_t> image = contents(folder / "97.dat");
    image[0] = 0x55;
    image[1] = 0x99;
    store(folder / "97.dat", image);
    Figures signed_write;
    if (!measure(folder, stand, ROMBURN_PROGRAM, 1, signed_write)) {
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<double> changed = one_row_sets(folder, "");
    const std::vector<double> every = one_row_sets(folder, "--all-cells");
    if (changed.empty() || every.empty()) {
        return 1;
    }
    stand.finish();
    const double cycles_ms = 128 * Milliseconds(q7352::sim::kDefaultWriteCycle).count();
    std::printf("the CH341A's stand-in on dummy_hcd (full speed) in the guest, %d runs of each "
                "tool:\n",
                kRuns);
    print("full write", writes);
    std::printf("  on the bus against 128 write cycles of %.0f ms: ratio %.2f (goal <= 1.3)\n",
                cycles_ms, median(writes.bus_ms) / cycles_ms);
    print("full read ", reads);
    std::printf("vlanctl set of one row, start to checked: median %.1f ms writing the one cell "
                "that changes (goal <= 150), %.1f ms with --all-cells\n",
                median(changed), median(every));
    return 0;
}
