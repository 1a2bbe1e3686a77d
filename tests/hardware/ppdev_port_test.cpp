// SPDX-License-Identifier: GPL-2.0-or-later
// The ppdev backend end to end: the real romdump and romburn on a fake ppdev driver with
// the simulated EEPROM behind it.
#include "testbed/hardware/call_record.h"
#include "testbed/hardware/fake_port.h"
#include "testbed/image_files.h"
#include "tests/support/clock_phases.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace q7352 {
namespace {

namespace fs = std::filesystem;
using testing::Call;
using testing::calls_by_run;
using testing::ChildResult;
using testing::ChildSpec;
using testing::FakePort;
using testing::run_child;
using testing::RunningChild;

using testing::Bytes;
using testing::contents;
using testing::store;
using testing::test_image;

// Runs the real romdump and romburn as child processes against a fake port, and judges them by
// exit status, printed text, files left in the port's folder and the driver calls recorded. An
// image goes in as 97.dat, passes through romburn into the cells, and comes back through romdump
// as temp.dat. Tests either fill the EEPROM with burn() first or store the cells directly. The
// record collects the calls of successive runs, so the tests that read it split it by process.
class PpdevPortTest : public ::testing::Test {
protected:
    ChildResult run(const char* program) const { return run_child(port_.program(program)); }

    // Fills the EEPROM through romburn, as a round trip starts.
    void burn(const Bytes& image) const {
        // romburn takes its image from 97.dat in the port's folder, so the file must be there
        // before the run.
        store(port_.folder() / "97.dat", image);
        const ChildResult burned = run(ROMBURN_PROGRAM);
        // Status 1 is romburn's success; 0 is what it returns when 97.dat cannot be opened. A
        // failed ASSERT leaves burn() only, and needs it to return void.
        ASSERT_EQ(burned.status, 1) << burned.err;
        ASSERT_EQ(burned.err, "");
    }

    // googletest builds a new fixture for each test, so no cells, record or temp.dat pass from one
    // test to the next.
    FakePort port_;
};

TEST_F(PpdevPortTest, RoundTripThroughTheDriver) {
    const Bytes image = test_image();
    burn(image);
    // The cells are compared between the two runs, because a slip that both tools share, such as a
    // swapped bit order, would cancel out in temp.dat.
    EXPECT_EQ(contents(port_.cells()), image);

    const ChildResult dumped = run(ROMDUMP_PROGRAM);
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_EQ(dumped.err, "");
    EXPECT_EQ(contents(port_.folder() / "temp.dat"), image);
}

TEST_F(PpdevPortTest, ClaimsThePortAloneBeforeTouchingItAndReleasesItAtTheEnd) {
    burn(test_image());
    ASSERT_EQ(run(ROMDUMP_PROGRAM).status, 0);

    const auto runs = calls_by_run(port_.record());
    // One run is the burn, the other the dump, each a process of its own.
    ASSERT_EQ(runs.size(), 2u);
    for (const auto& calls : runs) {
        // The indexes below need at least six calls: with six, last is 5, the one register call is
        // at 3, release at 4 and close at 5.
        ASSERT_GT(calls.size(), 5u);
        SCOPED_TRACE("process " + std::to_string(calls.front().pid));
        const std::size_t last = calls.size() - 1;
        EXPECT_EQ(calls[0].name, "open");
        // ppdev takes the exclusive flag into account when the port is claimed, so it has to be
        // set before the claim.
        EXPECT_EQ(calls[1].name, "excl");
        EXPECT_EQ(calls[2].name, "claim");
        for (std::size_t k = 3; k < last - 1; ++k) {
            EXPECT_TRUE(testing::is_register_call(calls[k])) << k << ": " << calls[k].name;
        }
        EXPECT_EQ(calls[last - 1].name, "release");
        EXPECT_EQ(calls[last].name, "close");
        for (const Call& call : calls) {
            // The order alone would not show a refused claim, since a call that failed is recorded
            // too, with its error.
            EXPECT_EQ(call.error, 0) << call.name << " was refused";
        }
    }
}

TEST_F(PpdevPortTest, EveryClockPhaseLastsAtLeastTheEepromsMinimum) {
    burn(test_image());
    ASSERT_EQ(run(ROMDUMP_PROGRAM).status, 0);

    for (const auto& calls : calls_by_run(port_.record())) {
        const auto phases = testing::scl_phases(calls);
        // Keeps the check from passing on an almost empty list. With a high and a low phase to
        // each clock, romdump comes to about 2376: 3 address bytes and 129 data bytes of 9 clocks
        // each.
        ASSERT_GT(phases.size(), 2000u);
        const auto check = testing::check_phases(phases);
        EXPECT_EQ(check.too_short, 0u) << "shortest phase " << check.shortest.count() << " ns";
    }
}

// A USB parallel adapter unplugged in mid-run, every register access from then on failing:
// the read breaks off, never an image of ff, and the write fails, never told as done.
TEST_F(PpdevPortTest, AnAdapterUnpluggedInMidRunBreaksTheReadOffAndFailsTheWrite) {
    const Bytes before = test_image();
    burn(before);
    Bytes image = before;
    // The second image has to differ from what the cells hold, or the last check could not tell a
    // broken-off write from a complete one.
    std::reverse(image.begin(), image.end());
    store(port_.folder() / "97.dat", image);
    const auto unplugging = [&](const char* program) {
        ChildSpec child = port_.program(program);
        // Falls within both runs: a whole romdump makes 3967 register accesses, 30 for each of 129
        // bytes and 97 around them, and romburn at least 91 for each of 128 cells.
        child.environment.emplace_back("FAKE_PPDEV_FAIL_AFTER", "2000");
        return run_child(child);
    };

    const ChildResult dumped = unplugging(ROMDUMP_PROGRAM);
    EXPECT_EQ(dumped.status, 5) << dumped.err;
    EXPECT_TRUE(dumped.err.starts_with("port ppdev:" + port_.device().string() + ": "))
        << dumped.err;
    // The line break inside the text ties the two messages together: the port's own line first,
    // then romdump's directly after it.
    EXPECT_NE(dumped.err.find("failed: No such device\nromdump: the read broke off at cell "),
              std::string::npos)
        << dumped.err;
    EXPECT_EQ(dumped.out, "");
    // No dump ran before this one, so the file is the broken run's own: zeros throughout, with
    // none of the cells already read.
    EXPECT_EQ(contents(port_.folder() / "temp.dat"), Bytes(128, 0x00));

    const ChildResult burned = unplugging(ROMBURN_PROGRAM);
    // 2 keeps a failed write apart from 1, a finished one, and 0, a file that would not open.
    EXPECT_EQ(burned.status, 2) << burned.err;
    EXPECT_NE(burned.err.find("failed: No such device"), std::string::npos) << burned.err;
    EXPECT_NE(contents(port_.cells()), image);
}

TEST_F(PpdevPortTest, SecondClaimerIsRefusedAsBusy) {
    RunningChild holder(port_.program(PORT_HOLDER_PROGRAM));
    // Waiting for this line makes the order certain: romdump starts only once the holder has the
    // port.
    ASSERT_EQ(holder.read_line(), "held");

    const ChildResult refused = run(ROMDUMP_PROGRAM);
    EXPECT_EQ(refused.status, 4) << "the port is busy, not unusable";
    EXPECT_EQ(refused.out, "");
    // Another run of a tool holds the device's lock before it claims the port.
    EXPECT_TRUE(refused.err.starts_with("romdump: port ppdev:" + port_.device().string() +
                                        ": in use by another run of a tool"))
        << refused.err;
    EXPECT_FALSE(fs::exists(port_.folder() / "temp.dat"));

    // The holder keeps the port until its standard input ends, so it has to be finished before the
    // next dump can succeed.
    const ChildResult held = holder.finish();
    EXPECT_EQ(held.status, 0) << held.err;
    const ChildResult after = run(ROMDUMP_PROGRAM);
    EXPECT_EQ(after.status, 0) << "the port stays taken after its holder ended: " << after.err;
}

// One way for the open to fail. Both steps are functions because the device's path differs for
// each FakePort: arrange spoils the port or changes the child before the run, and says builds the
// expected message from that same port.
struct OpenFailure {
    const char* name;
    std::function<void(const FakePort&, ChildSpec&)> arrange;
    std::function<std::string(const FakePort&)> says;
};

TEST_F(PpdevPortTest, OpenFailuresSayWhyAndTouchNoFile) {
    const OpenFailure cases[] = {
        {"missing device", [](const FakePort& port, ChildSpec&) { fs::remove(port.device()); },
         [](const FakePort&) {
             return std::string("no such parallel port device (No such file or directory): "
                                "load the parport_pc and ppdev modules");
         }},
        {"permission denied, the group lp's",
         [](const FakePort& port, ChildSpec& child) {
             const group* lp = ::getgrnam("lp");
             ASSERT_NE(lp, nullptr) << "no group lp";
             ASSERT_EQ(::chown(port.device().c_str(), 0, lp->gr_gid), 0);
             fs::permissions(port.device(), fs::perms::owner_read | fs::perms::owner_write |
                                                fs::perms::group_read | fs::perms::group_write);
             // Root passes the permission checks whatever the mode, so the refusal shows only when
             // the tool runs as an ordinary user.
             ASSERT_TRUE(testing::run_as_ordinary_user(child, port.folder()))
                 << "a root run needs a user 'nobody'";
         },
         [](const FakePort& port) {
             return "permission denied: join the group 'lp' that owns " + port.device().string() +
                    " (adduser nobody lp, then log in again)";
         }},
        // Never "join the group 'root'": the device is given a group of its own instead.
        {"permission denied, root's alone",
         [](const FakePort& port, ChildSpec& child) {
             // The expected message quotes this mode as 0000, so the two have to change together.
             fs::permissions(port.device(), fs::perms::none);
             ASSERT_TRUE(testing::run_as_ordinary_user(child, port.folder()))
                 << "a root run needs a user 'nobody'";
         },
         [](const FakePort& port) {
             return "permission denied: " + port.device().string() +
                    " (root:root 0000) opens to no group that is safe to join; give it the "
                    "group 'lp' with a udev rule: put KERNEL==\"parport0\", GROUP=\"lp\", "
                    "MODE=\"0660\" into /etc/udev/rules.d/60-q7352.rules";
         }},
        {"not a parallel port",
         [](const FakePort& port, ChildSpec& child) {
             // An empty regular file: it can be opened, so the failure comes from its not being a
             // ppdev device.
             std::ofstream(port.folder() / "notes").flush();
             // The port setting is the first entry of the child's environment. The message check
             // below reads the same entry, and so expects the replaced path.
             child.environment[0].second = "ppdev:" + (port.folder() / "notes").string();
         },
         [](const FakePort&) { return std::string("not a ppdev parallel port"); }},
    };
    const Bytes image = test_image();
    for (const auto& failure : cases) {
        for (const char* program : {ROMDUMP_PROGRAM, ROMBURN_PROGRAM}) {
            const std::string tool = fs::path(program).filename();
            SCOPED_TRACE(std::string(failure.name) + ", " + tool);
            // A port for each run, since the arrangements remove the device or change its owner
            // and mode.
            FakePort port;
            // Stored before the run because romburn without a 97.dat stops before it opens the
            // port, and the failure meant here would not be reached.
            store(port.folder() / "97.dat", image);
            ChildSpec child = port.program(program);
            failure.arrange(port, child);

            const ChildResult result = run_child(child);
            EXPECT_EQ(result.status, 3);
            EXPECT_EQ(result.out, "");
            EXPECT_TRUE(result.err.starts_with(tool + ": port " + *child.environment[0].second +
                                               ": " + failure.says(port)))
                << result.err;
            // The first line break must also be the last character. Empty text would pass here, as
            // npos equals 0 - 1, but the check before it rejects that.
            EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "not one line";
            EXPECT_FALSE(fs::exists(port.folder() / "temp.dat"));
            EXPECT_FALSE(fs::exists(port.cells()));
            EXPECT_EQ(contents(port.folder() / "97.dat"), image);
        }
    }
}

// romdump --probe on the driver: no chip, a blank one and a configured one, which a read
// cannot tell apart, a chip that holds SDA low, freed with clocks and a stop, and a line
// that no clock frees. Nothing is written: the cells stay, and there is no temp.dat.
TEST_F(PpdevPortTest, TheProbeTellsNoChipFromABlankOneAndFreesAHeldSda) {
    // The status tells the findings apart: 0 for a configured chip, 14 blank, 11 no answer, 10 a
    // line that stays low. A line with several breaks also fixes the order of the messages.
    const struct {
        const char* chip; // FAKE_PPDEV_CHIP
        Bytes cells;
        int status;
        std::string line;
    } cases[] = {
        {"", test_image(), 0,
         "addresses: 0x50 answers\nreads: two full reads agree\nchip: holds a "
         "configuration (55 99)\n"},
        {"", Bytes(128, 0xFF), 14, "chip: blank (128 x ff)"},
        {"absent", test_image(), 11, "addresses: none of 0x50 to 0x57 answers"},
        // Nothing more is asked of a line that would acknowledge every address.
        {"shorted-sda", test_image(), 10,
         "lines: SDA stays low after 9 clocks and a stop: a short to ground, a missing pull-up "
         "or a chip that holds it; check the cable and the switch's power\n"},
        {"stuck-sda", test_image(), 0,
         "lines: SDA was held low (a chip left in the middle of a read); freed with 8 clocks and "
         "a stop\naddresses: 0x50 answers\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + " " + c.line);
        // The cases share one port, so each sets the cells anew, directly and not through romburn,
        // which would need a working chip.
        store(port_.cells(), c.cells);
        ChildSpec probe = port_.program(ROMDUMP_PROGRAM);
        probe.arguments = {"--probe"};
        probe.environment.emplace_back("FAKE_PPDEV_CHIP", c.chip);
        const ChildResult probed = run_child(probe);
        EXPECT_EQ(probed.status, c.status) << probed.out << probed.err;
        EXPECT_NE(probed.out.find(c.line), std::string::npos) << probed.out;
        EXPECT_EQ(contents(port_.cells()), c.cells);
        EXPECT_FALSE(fs::exists(port_.folder() / "temp.dat"));
    }
}

} // namespace
} // namespace q7352
