// SPDX-License-Identifier: GPL-2.0-or-later
// The tools on a CH341A as the kernel sees one: dummy_hcd's host controller enumerates a
// gadget 1a86:5512 on its device controller, served by ch341_gadget (FunctionFS in front of
// the shared chip model), and the tools reach it through the real libusb and usbfs. Runs in
// the test suite's guest machine (tests/guest/checks starts it there as root).
//
// What the backend sends follows WCH's CH341DLL.H and the CH341 I²C drivers posted to the
// Linux lists, which agree: the length of 0x80|n and 0xC0|n in the command's low bits (one
// third-party summary puts it in a byte of its own, which neither the header nor the drivers
// do), and the acknowledge that 0x80 alone sends back in bit 7.
#include "link/eeprom_bus.h"
#include "testbed/child_process.h"
#include "testbed/guest/ch341_stand.h"
#include "testbed/guest/kernel_modules.h"
#include "testbed/image_files.h"
#include "testbed/usb/usbfs_record.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace q7352 {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::Ch341Stand;
using testing::ChildResult;
using testing::ChildSpec;
using testing::contents;
using testing::run_child;
using testing::RunningChild;
using testing::ScratchFolder;
using testing::store;
using testing::test_image;
using Clock = std::chrono::steady_clock;

const Bytes kSilentChip(128, 0xFF);

using testing::Packet;

// The stand-in as the cases take it: it comes up, and it ends having found every packet
// within the stream's rules.
class CheckedStand : public Ch341Stand {
public:
    CheckedStand(unsigned udc, const fs::path& folder, std::optional<unsigned> write_cycle_ms = {})
        : Ch341Stand(udc, folder, write_cycle_ms) {
        EXPECT_FALSE(place().empty()) << "the gadget on dummy_udc." << udc << " did not come up";
    }

    void finish() {
        const ChildResult ended = Ch341Stand::finish();
        EXPECT_EQ(ended.status, 0) << ended.err;
        EXPECT_EQ(ended.err, "");
    }
};

// The packets of a run after the bus's recovery that must begin it: nine clocks, a byte in
// without acknowledge ("aa", the speed, c0, the end).
std::vector<Packet> after_recovery(std::vector<Packet> packets) {
    const bool recovered = !packets.empty() && packets.front().out.size() == 8 &&
                           packets.front().out.substr(4) == "c000" &&
                           packets.front().answer.size() == 2;
    EXPECT_TRUE(recovered) << "the run began with " << (packets.empty() ? "-" : packets[0].out);
    if (recovered) {
        packets.erase(packets.begin());
    }
    return packets;
}

// The lengths of the packets' answers, in bytes.
std::vector<std::size_t> answer_lengths(const std::vector<Packet>& packets) {
    std::vector<std::size_t> lengths;
    for (const Packet& packet : packets) {
        lengths.push_back(packet.answer == "-" ? 0 : packet.answer.size() / 2);
    }
    return lengths;
}

// A write attempt that the chip did not acknowledge at all.
bool unanswered(const Packet& attempt) {
    return attempt.answer == "808080" || attempt.answer == "8080";
}

gid_t plugdev() {
    const group* entry = ::getgrnam("plugdev");
    return entry != nullptr ? entry->gr_gid : static_cast<gid_t>(-1);
}

enum class User { Root, PlugdevMember, Outsider };

class RealCh341Test : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [module, arguments] : testing::kUsbGadgetModules) {
            const auto refused = testing::load_module(GUEST_MODULES, module, arguments);
            ASSERT_FALSE(refused) << *refused;
        }
        // The tools of every user run in the folder and leave temp.dat there.
        fs::permissions(folder_.path(), fs::perms::all);
        store(folder_ / "97.dat", image_);
        fs::permissions(folder_ / "97.dat", fs::perms(0644));
    }

    ChildSpec program(const char* tool, const std::string& setting, User user = User::Root,
                      std::vector<std::string> arguments = {}) const {
        ChildSpec child;
        child.program = tool;
        child.arguments = std::move(arguments);
        child.folder = folder_.path();
        child.environment = {{"Q7352_PORT", setting},
                             {"XDG_STATE_HOME", (folder_.path() / "state").string()}};
        if (user != User::Root) {
            testing::run_reachable_copies(child, programs_.path());
            const auto nobody = testing::nobody();
            EXPECT_TRUE(nobody) << "the guest's root file system has no user 'nobody'";
            if (nobody) {
                testing::run_as(child, *nobody,
                                user == User::PlugdevMember ? std::vector{plugdev()}
                                                            : std::vector<gid_t>{});
            }
        }
        return child;
    }

    ChildResult run(const char* tool, const std::string& setting, User user = User::Root) const {
        return run_child(program(tool, setting, user));
    }

    // A run of tool as root with the record of its bulk transfers, which transfers() reads.
    ChildResult recorded_run(const char* tool, const std::string& setting) const {
        fs::remove(folder_ / "usbfs.log");
        ChildSpec child = program(tool, setting);
        child.environment.push_back({"LD_PRELOAD", USBFS_RECORD_PRELOAD});
        child.environment.push_back({"USBFS_RECORD", (folder_ / "usbfs.log").string()});
        return run_child(child);
    }
    std::vector<testing::BulkTransfer> transfers() const {
        return testing::bulk_transfers(folder_ / "usbfs.log");
    }

    // A vlanctl set on the CH341A, and what the same set leaves on the simulated switch
    // from cells, the chip's before it.
    struct Set {
        ChildResult result;
        Bytes on_sim;
    };
    Set set_beside_sim(const Bytes& cells, const std::string& setting) const {
        store(folder_ / "sim.bin", cells);
        const ChildResult on_sim =
            run_child(program(VLANCTL_PROGRAM, "sim:" + (folder_ / "sim.bin").string(), User::Root,
                              {"set", setting}));
        EXPECT_EQ(on_sim.status, 0) << on_sim.err;
        return {run_child(program(VLANCTL_PROGRAM, "ch341:", User::Root, {"set", setting})),
                contents(folder_ / "sim.bin")};
    }

    // romdump read the chip whole: its table, temp.dat, and not a word on stderr.
    void expect_read(const ChildResult& dumped, const Bytes& image) const {
        EXPECT_EQ(dumped.status, 0) << dumped.err;
        EXPECT_EQ(dumped.err, "");
        EXPECT_EQ(dumped.out, testing::table(image, true));
        EXPECT_EQ(contents(folder_ / "temp.dat"), image);
    }

    // A refusal to open: one line naming the setting and the reason, no file touched.
    void expect_refused(const ChildResult& result, const char* tool, const std::string& setting,
                        const std::string& says, int status = 3) const {
        const std::string name = fs::path(tool).filename().string();
        EXPECT_EQ(result.status, status) << result.err;
        EXPECT_TRUE(result.err.starts_with(name + ": port " + setting + ": " + says)) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "more than one line";
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(fs::exists(folder_ / "temp.dat"));
    }

    const Bytes image_ = test_image();
    ScratchFolder folder_;
    ScratchFolder programs_; // the copies that another user runs
};

// romburn writes every cell and romdump reads them back, on the only CH341A, by its place
// and by its numbers (the lsusb form too), at each speed. Each run first drains what the
// CH341A may still hold for an earlier one and recovers the bus; then a read is five
// packets that read 32, 30, 32, 30 and 4 bytes, each answer in a transfer of its own, and
// a write attempt one packet that reads back three acknowledges and two by turns: no answer
// has the length of the one before it. Each stream sets the speed of its setting (100 kHz
// unless given).
TEST_F(RealCh341Test, RoundTripOnTheOnlyOneByPlaceAndByNumbersAtEachSpeed) {
    CheckedStand stand(0, folder_.path());
    const ChildResult burned = run(ROMBURN_PROGRAM, "ch341:");
    EXPECT_EQ(burned.status, 1) << burned.err;
    EXPECT_EQ(burned.err, "");
    const std::vector<Packet> writes = after_recovery(stand.packets());
    ASSERT_GE(writes.size(), 128u);
    for (std::size_t k = 0; k < writes.size(); ++k) {
        EXPECT_EQ(writes[k].speed, "100");
        EXPECT_EQ(writes[k].answer.size(), k % 2 == 0 ? 6u : 4u) << writes[k].out;
    }

    const struct {
        std::string setting;
        const char* speed;
    } reads[] = {
        {"ch341:", "100"},
        {"ch341:" + stand.place() + ",speed=400", "400"},
        {"ch341:" + stand.numbers() + ",speed=20", "20"},
        {"ch341:" + stand.padded_numbers() + ",addr=0x50", "100"},
    };
    const std::vector<std::size_t> parts = {32, 30, 32, 30, 4};
    for (const auto& read : reads) {
        SCOPED_TRACE(read.setting);
        fs::remove(folder_ / "temp.dat");
        expect_read(recorded_run(ROMDUMP_PROGRAM, read.setting), image_);
        std::vector<std::pair<bool, unsigned>> sent;
        for (const testing::BulkTransfer& transfer : transfers()) {
            sent.emplace_back(transfer.in, transfer.length);
        }
        const std::vector<std::pair<bool, unsigned>> drain_recover_read = {
            {true, 32}, {false, 4}, {true, 1}, {false, 4 * 32 + 5}, {true, 32}, {true, 30},
            {true, 32}, {true, 30}, {true, 4}};
        EXPECT_EQ(sent, drain_recover_read);
        const std::vector<Packet> packets = stand.packets();
        EXPECT_EQ(answer_lengths(after_recovery(packets)), parts);
        for (const Packet& packet : packets) {
            EXPECT_EQ(packet.speed, read.speed);
        }
    }
    stand.finish();
    EXPECT_EQ(contents(stand.cells()), image_);
}

// The acknowledges that the CH341A sends back are the chip's own: a chip storing its byte
// leaves the polls unanswered until it is done. One that takes 19 ms gets its every byte,
// however slow the machine: its cycle begins before the writer's next polling does, and the
// writer polls until a try begun 20 ms after it began; one that takes longer than the bound
// ends the write there.
TEST_F(RealCh341Test, TheWriterPollsTheChipItselfThroughItsWriteCycle) {
    {
        CheckedStand stand(0, folder_.path(), 19);
        const ChildResult burned = run(ROMBURN_PROGRAM, "ch341:");
        EXPECT_EQ(burned.status, 1) << burned.err;
        EXPECT_EQ(burned.err, "");
        const std::vector<Packet> attempts = after_recovery(stand.packets());
        const auto refused = std::count_if(attempts.begin(), attempts.end(), unanswered);
        EXPECT_EQ(attempts.size() - static_cast<std::size_t>(refused), 128u);
        EXPECT_GE(refused, 127) << "each cell after the first finds the chip storing";
        stand.finish();
        EXPECT_EQ(contents(stand.cells()), image_);
    }
    fs::remove(folder_ / "cells-0.bin");
    CheckedStand slow(0, folder_.path(), 200);
    const ChildResult burned = run(ROMBURN_PROGRAM, "ch341:");
    EXPECT_EQ(burned.status, 2);
    EXPECT_EQ(burned.err, "romburn: the EEPROM did not acknowledge cell 1 (0x1) within 20 ms\n");
    slow.finish();
    Bytes expected = kSilentChip;
    expected[0] = image_[0];
    EXPECT_EQ(contents(slow.cells()), expected) << "nothing after cell 0 is written";
}

// No chip answers at 0x51: its cells read as the released line's ff, and the writer gives
// up soon after the bound (that it polls for the whole bound the chip of 19 ms above shows).
TEST_F(RealCh341Test, AnAbsentChipReadsAsFfAndTheWriterGivesUpAfterTheBound) {
    CheckedStand stand(0, folder_.path());
    expect_read(run(ROMDUMP_PROGRAM, "ch341:,addr=0x51"), kSilentChip);
    stand.packets();

    const auto started = Clock::now();
    const ChildResult burned = recorded_run(ROMBURN_PROGRAM, "ch341:,addr=0x51");
    const auto took = Clock::now() - started;
    EXPECT_EQ(burned.status, 2);
    EXPECT_EQ(burned.err, "romburn: the EEPROM did not acknowledge cell 0 (0x0) within 20 ms\n");
    EXPECT_LT(took, std::chrono::seconds(5));
    const std::vector<Packet> polls = after_recovery(stand.packets());
    ASSERT_GE(polls.size(), 2u);
    for (const Packet& poll : polls) {
        EXPECT_TRUE(unanswered(poll)) << poll.answer;
    }
    // On the tool's own clock, the last poll is the first one begun after the bound: it goes
    // out within a try of the bound after the first, a few milliseconds even on the emulator.
    std::vector<testing::BulkTransfer> sent = transfers();
    std::erase_if(sent, [](const testing::BulkTransfer& transfer) { return transfer.in; });
    ASSERT_EQ(sent.size(), polls.size() + 1) << "the recovery, then the polls";
    sent.erase(sent.begin());
    EXPECT_LT(sent.back().submitted - sent.front().submitted,
              kAckPollBound + std::chrono::milliseconds(50));
    fs::remove(folder_ / "temp.dat");
    expect_read(run(ROMDUMP_PROGRAM, "ch341:"), kSilentChip); // nothing written at 0x50 either
    stand.finish();
}

// romdump --probe through the CH341A, which sends each acknowledge back: the stand's blank
// chip answers at 0x50 alone and is told as blank, a setting of 0x51 finds it elsewhere,
// and once written it is a configured switch.
TEST_F(RealCh341Test, TheProbeFindsTheChipAndTellsWhatItHolds) {
    CheckedStand stand(0, folder_.path());
    const auto probe = [&](const std::string& setting) {
        return run_child(program(ROMDUMP_PROGRAM, setting, User::Root, {"--probe"}));
    };
    const ChildResult blank = probe("ch341:");
    EXPECT_EQ(blank.status, 14) << blank.out << blank.err;
    EXPECT_NE(blank.out.find("addresses: 0x50 answers\nreads: two full reads agree\n"),
              std::string::npos)
        << blank.out;
    const ChildResult elsewhere = probe("ch341:,addr=0x51");
    EXPECT_EQ(elsewhere.status, 12) << elsewhere.out << elsewhere.err;
    ASSERT_EQ(run(ROMBURN_PROGRAM, "ch341:").status, 1);
    const ChildResult configured = probe("ch341:");
    EXPECT_EQ(configured.status, 0) << configured.out << configured.err;
    EXPECT_FALSE(fs::exists(folder_ / "temp.dat")) << "the probe wrote temp.dat";
    stand.finish();
}

// A chip that takes its control byte and word address but acknowledges no data byte stores
// nothing: the writer polls it until the bound, and no cell is taken as written.
TEST_F(RealCh341Test, AWriteWhoseDataByteIsNotAcknowledgedIsNotTakenAsWritten) {
    store(folder_ / "cells-0.bin", kSilentChip);
    CheckedStand stand(0, folder_.path());
    stand.put_in("refusing");
    const ChildResult burned = run(ROMBURN_PROGRAM, "ch341:");
    EXPECT_EQ(burned.status, 2);
    EXPECT_EQ(burned.err, "romburn: the EEPROM did not acknowledge cell 0 (0x0) within 20 ms\n");
    const std::vector<Packet> attempts = after_recovery(stand.packets());
    ASSERT_GE(attempts.size(), 2u);
    for (const Packet& attempt : attempts) {
        EXPECT_TRUE(attempt.answer.ends_with("0080"))
            << "address taken, data refused: " << attempt.answer;
    }
    stand.finish();
    EXPECT_EQ(contents(stand.cells()), kSilentChip);
}

// The faults' timing is measured against the tools' real timeouts (a late answer comes
// 1.5 s after its packet, the tools wait 1 s): the sanitizers slow the emulated guest's
// programs past those bounds, so these cases run in the plain build only.
#if !defined(__SANITIZE_ADDRESS__)
// An answer that comes after the tool stopped waiting for it, one that never comes, one
// that comes twice and one a byte short, in a read, in a write and in a vlanctl set. The
// run that meets one either fails, nothing written, or does all its work; the next run
// reads every cell where it is, and a vlanctl set then leaves what the same set leaves on
// the simulated switch: nothing shifted, nothing written that was not read.
TEST_F(RealCh341Test, AnAnswerLateDroppedDoubledOrShortNeverCountsForALaterCommand) {
    store(folder_ / "cells-0.bin", image_);
    CheckedStand stand(0, folder_.path());
    // The packets of a run: 1 the bus's recovery, then a read's five parts or the write's
    // attempts.
    const struct {
        const char* fault;
        const char* tool;
        int status; // of the run that meets it
    } cases[] = {
        {"late 3", ROMDUMP_PROGRAM, 5},
        {"dropped 4", ROMDUMP_PROGRAM, 5},
        {"doubled 2", ROMDUMP_PROGRAM, 5},
        {"doubled 6", ROMDUMP_PROGRAM, 0}, // the last part twice: the next run drains it
        {"short 3", ROMDUMP_PROGRAM, 5},
        {"late 20", ROMBURN_PROGRAM, 1}, // the writer tries again
        {"dropped 21", ROMBURN_PROGRAM, 1},
        {"doubled 20", ROMBURN_PROGRAM, 1},
        {"doubled 21", ROMBURN_PROGRAM, 1},
        {"short 20", ROMBURN_PROGRAM, 1},
        {"late 3", VLANCTL_PROGRAM, 3},
        {"doubled 30", VLANCTL_PROGRAM, 0},
    };
    const char* const settings[] = {"PORT_2=1-4", "PORT_3=none"};
    std::size_t turn = 0;
    const auto set = [&] { return set_beside_sim(contents(stand.cells()), settings[turn++ % 2]); };
    for (const auto& meeting : cases) {
        const std::string_view tool = meeting.tool;
        SCOPED_TRACE(std::string(meeting.fault) + " in " + fs::path(tool).filename().string());
        const Bytes before = contents(stand.cells());
        Bytes written = before; // all but its first two cells in the other order
        std::reverse(written.begin() + 2, written.end());
        store(folder_ / "97.dat", written);
        fs::remove(folder_ / "temp.dat");
        stand.put_in(meeting.fault);
        ChildResult met;
        Bytes expected = tool == ROMBURN_PROGRAM ? written : before;
        if (tool == VLANCTL_PROGRAM) {
            const Set meeting_set = set();
            met = meeting_set.result;
            expected = met.status == 0 ? meeting_set.on_sim : before;
        } else {
            met = run(meeting.tool, "ch341:");
        }
        EXPECT_EQ(met.status, meeting.status) << met.err;
        if (tool == ROMDUMP_PROGRAM && met.status == 0) {
            EXPECT_EQ(contents(folder_ / "temp.dat"), before);
        }
        // The chip stores a byte as time runs on for it, at the gadget's next packet: its
        // cell file is looked at after the next read.
        fs::remove(folder_ / "temp.dat");
        const ChildResult dumped = run(ROMDUMP_PROGRAM, "ch341:");
        expect_read(dumped, contents(stand.cells()));
        EXPECT_EQ(contents(stand.cells()), expected);
        const Set after = set();
        EXPECT_EQ(after.result.status, 0) << after.result.err;
        EXPECT_EQ(contents(stand.cells()), after.on_sim);
    }
    stand.finish();
}

// A read killed while its answer is late: the answer comes after the tool is gone, while
// the next run drains the CH341A or, when that run starts at once, after its drain. Either
// way the next run reads every cell where it is, and a vlanctl set leaves what it leaves on
// the simulated switch.
TEST_F(RealCh341Test, AnAnswerThatAKilledToolNeverReadDoesNotCountForTheNextRun) {
    store(folder_ / "cells-0.bin", image_);
    CheckedStand stand(0, folder_.path());
    for (const auto pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(2000)}) {
        SCOPED_TRACE("the next run " + std::to_string(pause.count()) + " ms after the kill");
        stand.packets();
        stand.put_in("late 3");
        RunningChild killed(program(ROMDUMP_PROGRAM, "ch341:"));
        // Killed once the late packet came in, whose answer it waits for.
        std::size_t came = 0;
        for (const auto until = Clock::now() + std::chrono::seconds(10);
             came < 3 && Clock::now() < until;) {
            came += stand.packets().size();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(came, 3u);
        killed.signal(SIGKILL);
        killed.finish();
        std::this_thread::sleep_for(pause);
        fs::remove(folder_ / "temp.dat");
        expect_read(run(ROMDUMP_PROGRAM, "ch341:"), image_);
    }
    const Set set = set_beside_sim(image_, "PORT_2=1-4");
    EXPECT_EQ(set.result.status, 0) << set.result.err;
    stand.finish();
    EXPECT_EQ(contents(stand.cells()), set.on_sim);
}
#endif // the answers' timing

// Another program that has claimed the interface holds the CH341A until it lets go.
TEST_F(RealCh341Test, ACh341aClaimedByAnotherProgramIsInUseUntilItLetsGo) {
    store(folder_ / "cells-0.bin", image_);
    CheckedStand stand(0, folder_.path());
    RunningChild holder(program(PORT_HOLDER_PROGRAM, "ch341:"));
    ASSERT_EQ(holder.read_line(), "held");
    // Another run of a tool holds the lock of the bridge's place before it claims it.
    const std::string in_use = "in use by another run of a tool, which holds /run/lock/q7352-usb-" +
                               stand.place() + ".lock";
    for (const char* tool : {ROMDUMP_PROGRAM, ROMBURN_PROGRAM}) {
        expect_refused(run(tool, "ch341:"), tool, "ch341:", in_use, 4);
    }
    const ChildResult let_go = holder.finish();
    ASSERT_EQ(let_go.status, 0) << let_go.err;
    expect_read(run(ROMDUMP_PROGRAM, "ch341:"), image_);
    stand.finish();
}

// A set stopped after its read, as Ctrl-Z stops it, holds the CH341A: a set that comes
// meanwhile is refused as in use, and the stopped one, gone on, writes and checks what it
// read. Never are both told "checked" while one's change is lost.
TEST_F(RealCh341Test, ASetStoppedAfterItsReadKeepsEveryOtherSetOff) {
    store(folder_ / "cells-0.bin", image_);
    CheckedStand stand(0, folder_.path());
    // vlanctl and its tools, romburn standing still until the other set has ended.
    const fs::path programs = programs_.path();
    for (const char* program : {VLANCTL_PROGRAM, ROMDUMP_PROGRAM, ROMBURN_PROGRAM}) {
        const std::string name = fs::path(program).filename().string();
        fs::copy_file(program, programs / (name == "romburn" ? "romburn.real" : name));
    }
    fs::create_symlink(fs::path(VLANCTL_PROGRAM).parent_path() / "allowio", programs / "allowio");
    const fs::path started = folder_ / "started";
    const fs::path go = folder_ / "go";
    std::ofstream(programs / "romburn")
        << "#!/bin/sh\n: > '" << started.string() << "'\nwhile [ ! -e '" << go.string()
        << "' ]; do sleep 0.01; done\nexec '" << (programs / "romburn.real").string() << "'\n";
    fs::permissions(programs / "romburn", fs::perms(0755));
    const auto vlanctl = [&](const fs::path& program, const std::string& word) {
        ChildSpec child = this->program(VLANCTL_PROGRAM, "ch341:", User::Root, {"set", word});
        child.program = program;
        child.environment.emplace_back("TMPDIR", folder_.path().string());
        return child;
    };
    RunningChild stopped(vlanctl(programs / "vlanctl", "PORT_2=1-4"));
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!fs::exists(started) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(fs::exists(started)) << "romburn never started";
    const ChildResult other = run_child(vlanctl(VLANCTL_PROGRAM, "PORT_3=none"));
    std::ofstream{go};
    const ChildResult done = stopped.finish();
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.out.substr(0, done.out.find('\n')),
              "written and checked: 1 cell written, 128 checked");
    EXPECT_EQ(other.status, 5) << other.out;
    EXPECT_NE(other.err.find("in use by another run of a tool"), std::string::npos) << other.err;
    Bytes expected = image_;
    expected[14] = 0x87;
    expect_read(run(ROMDUMP_PROGRAM, "ch341:"), expected);
    stand.finish();
}

// As Debian's udev leaves a USB device without the package's rule, root's alone to write,
// the refusal names the rule; as the rule leaves it, group plugdev, a member reads and
// another user is told to join.
TEST_F(RealCh341Test, PermissionDeniedNamesTheUdevRuleAndPlugdevOpensIt) {
    store(folder_ / "cells-0.bin", image_);
    CheckedStand stand(0, folder_.path());
    const std::string node = stand.node();
    ASSERT_EQ(::chown(node.c_str(), 0, 0), 0) << node;
    ASSERT_EQ(::chmod(node.c_str(), 0664), 0);
    expect_refused(run(ROMDUMP_PROGRAM, "ch341:", User::Outsider), ROMDUMP_PROGRAM, "ch341:",
                   "permission denied: " + node +
                       " (root:root 0664) opens to no group that is safe to join; the CH341A's "
                       "udev rule gives it to the user at the seat and to the group 'plugdev': "
                       "the q7352 package installs it as "
                       "/usr/lib/udev/rules.d/60-q7352-ch341a.rules");

    ASSERT_EQ(::chown(node.c_str(), 0, plugdev()), 0);
    ASSERT_EQ(::chmod(node.c_str(), 0660), 0);
    expect_refused(run(ROMBURN_PROGRAM, "ch341:", User::Outsider), ROMBURN_PROGRAM, "ch341:",
                   "permission denied: join the group 'plugdev' that owns " + node +
                       " (adduser nobody plugdev, then log in again)");
    expect_read(run(ROMDUMP_PROGRAM, "ch341:", User::PlugdevMember), image_);
    stand.finish();
}

// An out-of-tree CH341 I²C module binds to the CH341A's interface and makes it an I²C
// adapter, as i2c-tiny-usb does here, given the CH341A's id by hand: the tools leave the
// device to the driver and name the adapter to use instead.
TEST_F(RealCh341Test, AKernelDriverOnTheInterfaceKeepsItAndItsAdapterIsNamed) {
    CheckedStand stand(0, folder_.path());
    const auto loaded = testing::load_module(GUEST_MODULES, "i2c-tiny-usb");
    ASSERT_FALSE(loaded) << *loaded;
    // Unloading the driver unbinds it and forgets the id, whatever the case found.
    struct Unload {
        ~Unload() { ::syscall(SYS_delete_module, "i2c_tiny_usb", O_NONBLOCK); }
    } unload;
    std::ofstream("/sys/bus/usb/drivers/i2c-tiny-usb/new_id") << "1a86 5512\n";
    const fs::path interface = "/sys/bus/usb/devices/" + stand.place() + ":1.0";
    std::optional<std::string> adapter;
    for (int tries = 0; tries < 500 && !adapter; ++tries) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(interface, error)) {
            if (entry.path().filename().string().starts_with("i2c-")) {
                adapter = entry.path().filename().string().substr(4);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(adapter) << "i2c-tiny-usb made no adapter of the CH341A";
    for (const char* tool : {ROMDUMP_PROGRAM, ROMBURN_PROGRAM}) {
        expect_refused(run(tool, "ch341:"), tool, "ch341:",
                       "the kernel driver 'i2c-tiny-usb' holds the CH341A at " + stand.place() +
                           " and makes it an I²C adapter: use i2c:" + *adapter + " instead");
    }
}

// Two CH341As: none is taken unnamed, both are listed, and each place reaches its own chip.
TEST_F(RealCh341Test, TwoAreRefusedWithoutAPlaceListedAndEachReachedByItsPlace) {
    Bytes second = image_;
    std::reverse(second.begin(), second.end());
    store(folder_ / "cells-0.bin", image_);
    store(folder_ / "cells-1.bin", second);
    CheckedStand first(0, folder_.path());
    CheckedStand other(1, folder_.path());
    // Listed by bus, as the two host controllers numbered theirs.
    std::vector<const Ch341Stand*> by_bus = {&first, &other};
    std::sort(by_bus.begin(), by_bus.end(), [](const Ch341Stand* a, const Ch341Stand* b) {
        return a->padded_numbers() < b->padded_numbers();
    });
    const auto numbered = [](const Ch341Stand* stand) {
        const std::string padded = stand->padded_numbers();
        return "bus " + padded.substr(0, 3) + " device " + padded.substr(4);
    };
    expect_refused(run(ROMDUMP_PROGRAM, "ch341:"), ROMDUMP_PROGRAM, "ch341:",
                   "2 CH341As are plugged in: " + by_bus[0]->place() + " (" + numbered(by_bus[0]) +
                       "), " + by_bus[1]->place() + " (" + numbered(by_bus[1]) +
                       "): name one by its place, as ch341:" + by_bus[0]->place());

    const ChildResult offered =
        run_child(program(VLANCTL_PROGRAM, "", User::Root, {"port", "--list"}));
    EXPECT_EQ(offered.status, 0) << offered.err;
    std::string rows = "CH341A bridges (USB 1a86:5512):\n";
    for (const Ch341Stand* stand : by_bus) {
        rows += "  ch341:" + stand->place() + "  (" + numbered(stand) + ")\n";
    }
    EXPECT_NE(offered.out.find(rows), std::string::npos) << offered.out;

    expect_read(run(ROMDUMP_PROGRAM, "ch341:" + first.place()), image_);
    expect_read(run(ROMDUMP_PROGRAM, "ch341:" + other.place()), second);
    first.finish();
    other.finish();
}

} // namespace
} // namespace q7352
