// SPDX-License-Identifier: GPL-2.0-or-later
// The GPIO backend end to end: the real romdump and romburn on a fake GPIO character device
// with the simulated EEPROM on the cable's lines.
#include "link/port.h"
#include "testbed/gpio/fake_gpio_board.h"
#include "testbed/image_files.h"
#include "tests/support/clock_phases.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <iterator>
#include <linux/gpio.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace q7352 {
namespace {

namespace fs = std::filesystem;
using testing::ChildResult;
using testing::ChildSpec;
using testing::FakeGpioBoard;
using testing::LineEvent;
using testing::run_child;
using testing::Wiring;

using testing::Bytes;
using testing::contents;
using testing::store;
using testing::test_image;

// Copies the matching events in their recorded order. first_departure relies on that order, since
// it pairs the n-th "set" with the n-th changing write and the n-th "get" with the n-th status
// read.
std::vector<LineEvent> named(const std::vector<LineEvent>& events, const std::string& name) {
    std::vector<LineEvent> found;
    std::copy_if(events.begin(), events.end(), std::back_inserter(found),
                 [&](const LineEvent& event) { return event.name == name; });
    return found;
}

// Burns image with one tool and reads it back with the other, both on setting.
void round_trip(const FakeGpioBoard& board, const std::string& setting, const Bytes& image,
                const char* burner, const char* dumper) {
    // The burner takes its image from 97.dat in the board's folder, so the file has to be in place
    // before the first run.
    store(board.folder() / "97.dat", image);
    const ChildResult burned = run_child(board.program(burner, setting));
    // A clean burn ends with status 1 and a clean dump with 0, so the two checks differ on
    // purpose. A failed ASSERT here leaves only this helper: the calling test carries on and has
    // to notice a missing run itself, as the count of runs does in the wiring test.
    ASSERT_EQ(burned.status, 1) << burned.err;
    ASSERT_EQ(burned.err, "");
    // Looking at the simulated cells between the two runs keeps a fault that both tools share,
    // such as a swapped bit order, from cancelling out in the read-back.
    EXPECT_EQ(contents(board.cells()), image);
    const ChildResult dumped = run_child(board.program(dumper, setting));
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_EQ(dumped.err, "");
    EXPECT_EQ(contents(board.folder() / "temp.dat"), image);
}

// Runs the round trip once per wiring, then checks from the board's record which lines each tool
// requested, with which flags, and at what level the outputs started. The two settings also cover
// the different ways to name a chip and a line: label and line names in one, path and offsets in
// the other.
TEST(GpioPort, RoundTripOnEitherWiringClaimsTheLinesAsWired) {
    constexpr std::uint64_t kOutput = GPIO_V2_LINE_FLAG_OUTPUT;
    const struct {
        const char* name;
        Wiring wiring;
        std::string setting;
        std::map<unsigned, std::uint64_t> flags; // of each requested offset
    } cases[] = {
        {"three lines, chip by label, lines by name",
         testing::kThreeLines,
         "fake-header,scl=GPIO17,sda=GPIO27,sdain=GPIO22",
         {{17, kOutput}, {27, kOutput}, {22, GPIO_V2_LINE_FLAG_INPUT}}},
        {"one SDA line, chip by path, lines by offset",
         testing::kOneSdaLine,
         "/dev/gpiochip0,scl=17,sda=27,sdain=27",
         {{17, kOutput}, {27, kOutput | GPIO_V2_LINE_FLAG_OPEN_DRAIN}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeGpioBoard board(c.wiring);
        round_trip(board, c.setting, test_image(), ROMBURN_PROGRAM, ROMDUMP_PROGRAM);

        const auto runs = testing::line_events_by_run(board.record());
        // One run is the burn and the other the dump. Both must make the same claims, so the loop
        // below holds them to the same expected flags.
        ASSERT_EQ(runs.size(), 2u);
        for (const auto& events : runs) {
            // Keyed by offset, so on one SDA line, where sda and sdain are both 27, the expected
            // map has two entries rather than three. Comparing whole maps also fails on an extra
            // line or an extra flag, not just on a missing one.
            std::map<unsigned, std::uint64_t> requested;
            for (const LineEvent& event : named(events, "request")) {
                requested[event.offset] = event.value;
                EXPECT_EQ(event.text, "q7352");
            }
            EXPECT_EQ(requested, c.flags);
            // The outputs start as the last run left them and as the chip expects: high.
            const auto initial = named(events, "initial");
            // Two on either wiring, the clock and SDA: a separate SDA-in line is requested as an
            // input and has no starting level to record.
            EXPECT_EQ(initial.size(), 2u);
            for (const LineEvent& event : initial) {
                EXPECT_EQ(event.value, 1u) << "line " << event.offset;
            }
            EXPECT_EQ(events.back().name, "release") << "the lines are given back at the end";
        }
    }
}

// What a recorded tool asked of the port: "<before> <after> write|read <address> <value>".
struct Access {
    // Monotonic clock readings that TimedAccessPort takes around the inner port call, so whatever
    // the port does to the lines for this access falls between them.
    std::chrono::nanoseconds before, after;
    bool write;
    unsigned address, value;
};

// Reads what TimedAccessPort writes when it is destroyed. Reading stops at the end or at the first
// line that doesn't parse, and a file that is not there gives an empty list. With line events on
// record, first_departure then reports calls beyond the accesses, so a lost record does not pass
// unnoticed.
std::vector<Access> read_accesses(const fs::path& path) {
    std::ifstream in(path);
    std::vector<Access> accesses;
    long long before = 0, after = 0;
    std::string kind;
    // One object serves all the lines: each turn of the loop overwrites every field before
    // push_back copies it.
    Access access{};
    while (in >> before >> after >> kind >> access.address >> access.value) {
        access.before = std::chrono::nanoseconds(before);
        access.after = std::chrono::nanoseconds(after);
        access.write = kind == "write";
        accesses.push_back(access);
    }
    return accesses;
}

// The first place where the lines part from the registers, or "": every register write
// that changes its bit changes its line, in the same order and within the write, no line
// changes otherwise, and every status read has bit 6 from a reading of SDA-in within it.
std::string first_departure(const std::vector<Access>& accesses,
                            const std::vector<LineEvent>& events, Wiring wiring) {
    // The level each line is believed to have, seeded from the requests and updated by each
    // matched write. An offset without an "initial" event would count as low, because operator[]
    // creates it as false.
    std::map<unsigned, bool> level;
    for (const LineEvent& event : named(events, "initial")) {
        level[event.offset] = event.value != 0;
    }
    const auto sets = named(events, "set");
    const auto gets = named(events, "get");
    // Separate cursors into the two lists. An event is used up by one access at most, so a spare
    // line call either upsets the next match or is left over for the count at the end.
    std::size_t next_set = 0, next_get = 0;
    for (std::size_t k = 0; k < accesses.size(); ++k) {
        const Access& access = accesses[k];
        // Both ends count as inside, so an event stamped with the same clock reading as the start
        // or the end of the access still belongs to it.
        const auto within = [&](const LineEvent& event) {
            return access.before <= event.time && event.time <= access.after;
        };
        // The index is put out before std::hex and so is decimal, while the address and value are
        // hex. Line offsets in the messages further down come from std::to_string and are decimal.
        std::ostringstream where;
        where << "access " << k << " (" << (access.write ? "write " : "read ") << std::hex
              << access.address << " " << access.value << "): ";
        if (access.write &&
            (access.address == kDataRegister || access.address == kControlRegister)) {
            // The data register drives SDA and the control register the clock, and on both a set
            // bit means a high line. Writes to other addresses fall through both branches and are
            // tied to no line.
            const bool data = access.address == kDataRegister;
            const unsigned line = data ? wiring.sda : wiring.scl;
            const bool high = access.value & (data ? kSdaOutBit : kSclBit);
            // A write that repeats the level must cause no line call, so no event is used up for
            // it. With SDA starting high, writes of the bit as 1, 0, 0, 1 call for two events, to
            // 0 and then to 1.
            if (level[line] == high) {
                continue;
            }
            if (next_set == sets.size()) {
                return where.str() + "no line change follows";
            }
            // Taking the next event whichever line it is on is what checks the order across both
            // lines: a clock edge that overtook a data change shows up here as the wrong offset.
            const LineEvent& set = sets[next_set++];
            if (set.offset != line || (set.value != 0) != high) {
                return where.str() + "line " + std::to_string(set.offset) + " went to " +
                       std::to_string(set.value);
            }
            // Catches a port that makes the right changes in the right order but late, for
            // instance by collecting them and sending them on with a later access.
            if (!within(set)) {
                return where.str() + "the line changed outside the write";
            }
            level[line] = high;
        } else if (!access.write && access.address == kStatusRegister) {
            // A status read needs a reading of its own. Answering from a remembered level would
            // run out of "get" events here or fail the time check below.
            if (next_get == gets.size()) {
                return where.str() + "no line was read";
            }
            const LineEvent& get = gets[next_get++];
            // The value's other bits are ignored. A line reading of 1 must appear as bit 6 set, so
            // a value of 0x40 agrees with it and 0x00 does not. With one SDA line, sdain is the
            // same offset that the data writes drive.
            if (get.offset != wiring.sdain || (get.value != 0) != bool(access.value & kSdaInBit)) {
                return where.str() + "line " + std::to_string(get.offset) + " read " +
                       std::to_string(get.value);
            }
            if (!within(get)) {
                return where.str() + "the line was read outside the read";
            }
        }
    }
    // The loop has matched every access by now, so events left in either list are line changes or
    // readings that no register access asked for.
    if (next_set != sets.size() || next_get != gets.size()) {
        return "line calls beyond the register accesses";
    }
    return "";
}

// Uses copies of the tools that log their register accesses, and holds each log against the line
// events the fake board recorded for the same run.
TEST(GpioPort, LinesFollowTheRegistersThroughWholeRuns) {
    for (const Wiring wiring : {testing::kThreeLines, testing::kOneSdaLine}) {
        SCOPED_TRACE("sdain=" + std::to_string(wiring.sdain));
        const FakeGpioBoard board(wiring);
        const std::string setting = testing::gpio_setting("gpiochip0", wiring);
        // The recording port opens its file with "w" and would overwrite an earlier record, so
        // each tool gets a file of its own.
        const fs::path burn_record = board.folder() / "burn.port";
        const fs::path dump_record = board.folder() / "dump.port";
        store(board.folder() / "97.dat", test_image());
        const struct {
            const char* program;
            fs::path record;
            int status;
        } tools[] = {{ROMBURN_RECORDED_PROGRAM, burn_record, 1},
                     {ROMDUMP_RECORDED_PROGRAM, dump_record, 0}};
        for (const auto& tool : tools) {
            ChildSpec child = board.program(tool.program, setting);
            // The record is written when the tool's port is destroyed, so it is complete only once
            // the child has ended. The files are read after both runs for that reason.
            child.environment.emplace_back("PORT_RECORD", tool.record.string());
            const ChildResult result = run_child(child);
            EXPECT_EQ(result.status, tool.status) << result.err;
            EXPECT_EQ(result.err, "");
        }
        EXPECT_EQ(contents(board.folder() / "temp.dat"), test_image());

        const auto runs = testing::line_events_by_run(board.record());
        ASSERT_EQ(runs.size(), 2u);
        // The board's runs come in the order the tools were started, which is what lets one index
        // pick both the tool's record and its line events.
        for (std::size_t run = 0; run < 2; ++run) {
            SCOPED_TRACE(tools[run].record.filename().string());
            const auto accesses = read_accesses(tools[run].record);
            // Guards against an empty success: with no accesses and no line events,
            // first_departure would have nothing to compare and return "".
            EXPECT_GT(named(runs[run], "set").size(), 2000u);
            EXPECT_EQ(first_departure(accesses, runs[run], wiring), "");
        }
    }
}

TEST(GpioPort, EveryClockPhaseLastsAtLeastTheEepromsMinimum) {
    const FakeGpioBoard board;
    round_trip(board, testing::gpio_setting("gpiochip0", testing::kThreeLines), test_image(),
               ROMBURN_PROGRAM, ROMDUMP_PROGRAM);

    for (const auto& events : testing::line_events_by_run(board.record())) {
        const auto phases = testing::line_phases(events, testing::kThreeLines.scl);
        // The check below passes when there are no phases at all, so the run must first be shown
        // to have clocked a whole image through.
        ASSERT_GT(phases.size(), 2000u);
        const auto check = testing::check_phases(phases);
        EXPECT_EQ(check.too_short, 0u) << "shortest phase " << check.shortest.count() << " ns";
    }
}

// One way for opening the port to fail. The test builds the child, lets arrange alter the board
// and the child, runs it, and compares the start of stderr with what says returns.
struct OpenFailure {
    const char* name;
    // Empty stands for the path of the board's own 97.dat followed by the usual lines. That path
    // is not known until the board exists.
    std::string setting;
    std::function<void(const FakeGpioBoard&, ChildSpec&)> arrange;
    // A function of the board rather than a plain string, because a message may contain the
    // board's folder. The text need only be the beginning of the real message.
    std::function<std::string(const FakeGpioBoard&)> says;
    int status = 3; // 4: the port is there but in use
};

// The advice for a chip that belongs to root alone: a udev rule that gives it a group.
std::string udev_advice(const std::string& chip, const std::string& owners) {
    // The chip is passed without "/dev/", since the udev KERNEL match takes the bare device name.
    // The owners read like "root:root 0000": user, group and octal mode.
    return "permission denied: /dev/" + chip + " (" + owners +
           ") opens to no group that is safe to join; give it the group 'gpio' with a udev "
           "rule: put KERNEL==\"" +
           chip +
           "\", GROUP=\"gpio\", MODE=\"0660\" into /etc/udev/rules.d/60-q7352.rules, run "
           "groupadd -f gpio and udevadm trigger, then adduser nobody gpio, then log in again";
}

// Closes the given chips to everyone but root and opens the others to all, and makes the
// child an ordinary user.
std::function<void(const FakeGpioBoard&, ChildSpec&)> closed(std::vector<unsigned> chips) {
    // The list is captured by value, because the returned function is stored in a case and called
    // long after the parameter is gone.
    return [chips](const FakeGpioBoard& board, ChildSpec& child) {
        for (const unsigned chip : {0u, 1u}) {
            const bool closed = std::find(chips.begin(), chips.end(), chip) != chips.end();
            // Both modes are set outright, so the outcome doesn't depend on the umask the chip
            // files were made under. A closed chip has no bits at all, hence the 0000 in the
            // expected advice.
            fs::permissions(board.chip(chip),
                            closed ? fs::perms::none
                                   : fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read | fs::perms::group_write |
                                         fs::perms::others_read | fs::perms::others_write);
        }
        // Root passes over permission bits, so a child left running as root would open the closed
        // chip and the case would show nothing.
        ASSERT_TRUE(testing::run_as_ordinary_user(child, board.folder()))
            << "a root run needs a user 'nobody'";
    };
}

// Goes through settings and boards on which the port can't be opened, with both tools. Each must
// give its reason in one line, end with the expected status, and leave the files, the cells and
// the lines as they were.
TEST(GpioPort, OpenFailuresSayWhyAndTouchNothing) {
    const auto refuse = closed({0, 1});
    const auto refusal = [](const FakeGpioBoard&) {
        return udev_advice("gpiochip0", "root:root 0000");
    };
    const auto as_is = [](const FakeGpioBoard&, ChildSpec&) {};
    const auto says = [](std::string text) {
        return [text](const FakeGpioBoard&) { return text; };
    };
    const std::string chips =
        "gpiodetect lists gpiochip0 [fake-header] (32 lines), gpiochip1 [fake-expander] (8 lines)";
    // Begins with a comma so that it can be appended to any chip name. The last case drops that
    // comma to get a setting with lines but no chip.
    const std::string lines = ",scl=17,sda=27,sdain=22";
    const std::string malformed = "malformed setting: ";
    const OpenFailure cases[] = {
        {"no such chip path", "/dev/gpiochip7" + lines, as_is,
         says("no such GPIO chip (No such file or directory); " + chips)},
        {"no such chip label", "pinctrl-bcm2711" + lines, as_is,
         says("no GPIO chip is named or labelled 'pinctrl-bcm2711'; " + chips)},
        {"no chips at all", "gpiochip0" + lines,
         [](const FakeGpioBoard& board, ChildSpec&) {
             fs::remove(board.chip(0));
             fs::remove(board.chip(1));
         },
         says("no such GPIO chip (No such file or directory); there is no /dev/gpiochip*")},
        {"no such chip name", "gpiochip7" + lines, as_is,
         says("no such GPIO chip (No such file or directory); " + chips)},
        // A chip that could not be inspected is said to be there, never taken for the one
        // named, and a label match is not trusted while one could carry the label as well.
        {"no such chip name, another chip closed", "gpiochip7" + lines, closed({1}),
         says("no such GPIO chip (No such file or directory); gpiodetect lists gpiochip0 "
              "[fake-header] (32 lines); could not inspect /dev/gpiochip1 (Permission denied)")},
        {"no such chip label, another chip closed", "fake-headr" + lines, closed({1}),
         says("no GPIO chip is named or labelled 'fake-headr'; gpiodetect lists gpiochip0 "
              "[fake-header] (32 lines); could not inspect /dev/gpiochip1 (Permission denied)")},
        {"a label that a closed chip carries too", "fake-header" + lines,
         [](const FakeGpioBoard& board, ChildSpec& child) {
             // Rewrites the second chip's description with the first chip's label. This comes
             // before closing the chip, since without permission bits an ordinary user could no
             // longer open the file for writing.
             std::ofstream(board.chip(1)) << "label fake-header\nlines 8\n";
             closed({1})(board, child);
         },
         says("'fake-header' labels gpiochip0 [fake-header] (32 lines), but /dev/gpiochip1 "
              "(Permission denied) could not be inspected and may carry it too: name the chip "
              "by its path (/dev/gpiochip0)")},
        {"a label, another chip closed", "fake-header" + lines, closed({1}),
         says("'fake-header' labels gpiochip0 [fake-header] (32 lines), but /dev/gpiochip1 "
              "(Permission denied) could not be inspected")},
        {"chip by name, closed", "gpiochip1" + lines, closed({1}),
         says(udev_advice("gpiochip1", "root:root 0000"))},
        {"not a chip", "", as_is,
         [](const FakeGpioBoard& board) {
             return (board.folder() / "97.dat").string() + " is not a GPIO chip (an ordinary file)";
         }},
        {"a label that two chips carry", "fake-header" + lines,
         [](const FakeGpioBoard& board, ChildSpec&) {
             std::ofstream(board.chip(1)) << "label fake-header\nlines 8\n";
         },
         says("'fake-header' labels more than one GPIO chip (gpiochip0 [fake-header] (32 "
              "lines), gpiochip1 [fake-header] (8 lines)): name it by its path or its "
              "gpiochipN name")},
        {"permission denied, chip by path", "/dev/gpiochip0" + lines, refuse, refusal},
        {"permission denied, chip by label", "fake-header" + lines, refuse,
         says("no GPIO chip is named or labelled 'fake-header'; could not inspect "
              "/dev/gpiochip0 (Permission denied), /dev/gpiochip1 (Permission denied)")},
        {"line in use", "gpiochip0,scl=4,sda=27,sdain=22", as_is,
         says("line 4 (GPIO4) is in use by 'spi0 CS1'"), 4},
        {"line in use, by name", "gpiochip0,scl=17,sda=27,sdain=GPIO4", as_is,
         says("line 4 (GPIO4) is in use by 'spi0 CS1'"), 4},
        {"offset beyond the chip", "gpiochip0,scl=17,sda=32,sdain=22", as_is,
         says("line offset 32 is beyond gpiochip0's 32 lines (0 to 31)")},
        {"unknown line name", "gpiochip0,scl=GPIO99,sda=27,sdain=22", as_is,
         says("gpiochip0 [fake-header] has no line named 'GPIO99' (gpioinfo gpiochip0")},
        {"clock on a data line", "gpiochip0,scl=27,sda=GPIO27,sdain=22", as_is,
         says("scl= and sda= name the same line 27 (GPIO27)")},
        {"clock on the data input", "gpiochip0,scl=22,sda=27,sdain=22", as_is,
         says("scl= and sdain= name the same line 22 (GPIO22)")},
        {"missing key", "gpiochip0,scl=17,sda=27", as_is,
         says(malformed + "no sdain= line given; use gpio:CHIP,scl=LINE,sda=LINE,sdain=LINE")},
        {"duplicate key", "gpiochip0" + lines + ",sda=28", as_is,
         says(malformed + "sda= given twice")},
        {"unknown key", "gpiochip0,scl=17,sdaout=27,sdain=22", as_is,
         says(malformed + "unknown key 'sdaout'")},
        {"bad number", "gpiochip0,scl=17x,sda=27,sdain=22", as_is,
         says(malformed + "bad line number '17x' after scl=")},
        {"number too large", "gpiochip0,scl=17,sda=27,sdain=4294967296", as_is,
         says(malformed + "bad line number '4294967296' after sdain=")},
        {"negative number", "gpiochip0,scl=-1,sda=27,sdain=22", as_is,
         says(malformed + "bad line number '-1' after scl=")},
        {"no line", "gpiochip0,scl=,sda=27,sdain=22", as_is,
         says(malformed + "no line after scl=")},
        {"no chip", lines.substr(1), as_is, says(malformed + "no chip named before the lines")},
    };
    const Bytes image = test_image();
    for (const auto& failure : cases) {
        for (const char* program : {ROMDUMP_PROGRAM, ROMBURN_PROGRAM}) {
            const std::string tool = fs::path(program).filename();
            SCOPED_TRACE(std::string(failure.name) + ", " + tool);
            // A new board for every tool and case, because arrange deletes chips, rewrites labels
            // and changes modes, and because the event record must hold this run alone.
            const FakeGpioBoard board;
            store(board.folder() / "97.dat", image);
            const std::string setting = failure.setting.empty()
                                            ? (board.folder() / "97.dat").string() + lines
                                            : failure.setting;
            ChildSpec child = board.program(program, setting);
            // Runs after the ChildSpec is made, since some cases change the user the child runs
            // as, and before the child starts, so that it meets the altered chips.
            failure.arrange(board, child);

            const ChildResult result = run_child(child);
            EXPECT_EQ(result.status, failure.status);
            EXPECT_EQ(result.out, "");
            const std::string expected =
                tool + ": port gpio:" + setting + ": " + failure.says(board);
            // Cut to the expected length, so a case may give just the first words of a long
            // message. A shorter message fails too, as substr then returns all of it.
            EXPECT_EQ(result.err.substr(0, expected.size()), expected);
            // The first newline must also be the last character. An empty stderr would satisfy
            // this, with npos on both sides, but the comparison above has already failed for it.
            EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "not one line";
            EXPECT_FALSE(fs::exists(board.folder() / "temp.dat"));
            EXPECT_FALSE(fs::exists(board.cells()));
            EXPECT_EQ(contents(board.folder() / "97.dat"), image);
            for (const auto& events : testing::line_events_by_run(board.record())) {
                for (const LineEvent& event : events) {
                    // Opening a chip to inspect it is allowed. A request, a level change or a
                    // reading is not, because it could disturb whatever is wired to the line.
                    EXPECT_TRUE(event.name == "open" || event.name == "close")
                        << "a line was touched: " << event.name << " " << event.offset;
                }
            }
        }
    }
}

// The advice names a group to join only where joining it opens the chip and gives nothing of
// root's away; otherwise it gives the udev rule that hands the chip to a group of its own.
TEST(GpioPort, PermissionAdviceNamesOnlyAGroupWorthJoining) {
    // The group lp appears twice on purpose. At 0660 joining it gives read and write access, so it
    // is the advice; at 0640 the group can only read, so the udev rule is expected instead. The
    // owners are empty for the joinable case because that message doesn't quote them.
    const struct {
        const char* group;
        fs::perms mode;
        bool joinable;
        const char* owners;
    } cases[] = {
        {"lp",
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
             fs::perms::group_write,
         true, ""},
        {"root", fs::perms::owner_read | fs::perms::owner_write, false, "root:root 0600"},
        {"sudo",
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
             fs::perms::group_write,
         false, "root:sudo 0660"},
        {"disk",
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
             fs::perms::group_write,
         false, "root:disk 0660"},
        {"lp", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, false,
         "root:lp 0640"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.group) + " " + c.owners);
        const FakeGpioBoard board;
        const group* entry = ::getgrnam(c.group);
        ASSERT_NE(entry, nullptr) << "no group " << c.group;
        // Giving a file to user 0 takes root's privileges, so a run as an ordinary user stops
        // here.
        ASSERT_EQ(::chown(board.chip(0).c_str(), 0, entry->gr_gid), 0);
        fs::permissions(board.chip(0), c.mode);
        ChildSpec child = board.program(ROMDUMP_PROGRAM, "/dev/gpiochip0,scl=17,sda=27,sdain=22");
        ASSERT_TRUE(testing::run_as_ordinary_user(child, board.folder()));

        const ChildResult result = run_child(child);
        EXPECT_EQ(result.status, 3);
        const std::string expected =
            c.joinable ? "permission denied: join the group 'lp' that owns /dev/gpiochip0 "
                         "(adduser nobody lp, then log in again)"
                       : udev_advice("gpiochip0", c.owners);
        // Searching from position 20, inside the chip's path, skips the ": " after "romdump" and
        // finds the one that ends the setting. If there is none, npos + 2 wraps round to 1 and the
        // one-character result fails the comparison.
        EXPECT_EQ(result.err.substr(0, result.err.find(": ", 20) + 2),
                  "romdump: port gpio:/dev/gpiochip0,scl=17,sda=27,sdain=22: ");
        EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("join the group 'root'"), std::string::npos) << result.err;
    }
}

// A process without a controlling terminal that opens a terminal gets it as its own, unless
// it says otherwise: a terminal named as the chip must not become the tool's, which would
// then hang up on that terminal's users when the tool ends.
TEST(GpioPort, ATerminalNamedAsTheChipNeverBecomesTheToolsTerminal) {
    // O_NOCTTY keeps the test process itself from taking the terminal. The slave side can be
    // opened only after grantpt and unlockpt.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0) << std::strerror(errno);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const std::string setting = std::string("gpio:") + ::ptsname(terminal) + ",scl=1,sda=2,sdain=3";
    // Forks rather than running a tool, because the child must call open_port itself and then look
    // at its own controlling terminal.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setsid(); // a session of its own, without a terminal, as a tool started by a daemon
        const OpenedPort opened = open_port(setting);
        // The exit status carries both findings to the parent: 1 if the terminal was not refused
        // as a chip, 2 if it was refused but became the controlling terminal, 0 if neither went
        // wrong.
        const bool refused =
            !opened.port && opened.error.find("is not a GPIO chip") != std::string::npos;
        // /dev/tty opens only for a process that has a controlling terminal. The new session began
        // without one, so success here means that open_port acquired it.
        const bool got_terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY) >= 0;
        ::_exit(!refused ? 1 : got_terminal ? 2 : 0);
    }
    int status = 0;
    // The master side stays open until the child has ended. Closing it earlier would hang up the
    // terminal, and a child that had wrongly acquired it could die of the signal instead of
    // returning 2.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(terminal);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 1) << "the terminal was not refused as a chip";
    EXPECT_NE(WEXITSTATUS(status), 2) << "the terminal became the tool's";
}

// A line that cannot be read reads as released, as on the other ports: never as the
// EEPROM's acknowledge, which would have the writer report every cell written to a chip it
// never reached. Nor is what a failed access brings in ever the switch's cells: the read
// breaks off, from the start on lines that cannot be read, and in mid-run on an expander
// unplugged after its first accesses.
TEST(GpioPort, AFailedAccessIsNeverAnAcknowledgeNorACell) {
    const struct {
        const char* statement;
        const char* failed; // the tools' first words on stderr, after the setting
        // With unreadable lines the cells must stay exactly as they were. A chip that fails part
        // way may already have taken some cells, so that case checks only that the burn is not
        // complete.
        bool wrote_nothing;
    } cases[] = {
        {"unreadable", "read failed: Input/output error", true},
        {"fail-after 2000", "failed: No such device", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        const FakeGpioBoard board;
        // Appended, so the chip keeps its label and lines and gains the fault on top.
        std::ofstream(board.chip(0), std::ios::app) << c.statement << "\n";
        const Bytes before = test_image();
        store(board.cells(), before);
        Bytes image = before;
        // The image to burn has to differ from what the cells hold, or the check that they don't
        // equal it would fail even though nothing was written.
        std::reverse(image.begin(), image.end());
        store(board.folder() / "97.dat", image);
        const std::string setting = testing::gpio_setting("gpiochip0", testing::kThreeLines);

        const ChildResult burned = run_child(board.program(ROMBURN_PROGRAM, setting));
        EXPECT_EQ(burned.status, 2) << "a write reported as done: " << burned.err;
        EXPECT_NE(burned.err.find(c.failed), std::string::npos) << burned.err;
        EXPECT_NE(contents(board.cells()), image);
        if (c.wrote_nothing) {
            EXPECT_EQ(contents(board.cells()), before);
        }

        const ChildResult dumped = run_child(board.program(ROMDUMP_PROGRAM, setting));
        EXPECT_EQ(dumped.status, 5) << dumped.err;
        // The port's own message comes first, without the tool's name in front as in the open
        // failures. The tool's line about where the read broke off follows it.
        EXPECT_TRUE(dumped.err.starts_with("port gpio:" + setting + ": ")) << dumped.err;
        EXPECT_NE(dumped.err.find(std::string(c.failed) + "\nromdump: the read broke off at cell "),
                  std::string::npos)
            << dumped.err;
        // The file is still written at its full 128 bytes, but as zeros: neither cells read before
        // the fault nor the levels of dead lines end up in it.
        EXPECT_EQ(contents(board.folder() / "temp.dat"), Bytes(128, 0x00));
    }
}

// romdump --probe on the GPIO lines, on either wiring: no chip, a blank one and a
// configured one, and a chip that holds SDA low, freed with clocks and a stop; nothing
// written.
TEST(GpioPort, TheProbeTellsNoChipFromABlankOneAndFreesAHeldSda) {
    const struct {
        const char* chip; // FAKE_GPIO_CHIP
        Bytes cells;
        int status;
        std::string line;
    } cases[] = {
        {"", test_image(), 0, "chip: holds a configuration (55 99)\n"},
        {"", Bytes(128, 0xFF), 14, "chip: blank (128 x ff)"},
        {"absent", test_image(), 11, "addresses: none of 0x50 to 0x57 answers"},
        {"stuck-sda", test_image(), 0, "freed with 8 clocks and a stop\naddresses: 0x50 answers\n"},
    };
    for (const Wiring wiring : {testing::kThreeLines, testing::kOneSdaLine}) {
        // One board serves all the cases of a wiring, so the cells are stored afresh before each
        // probe.
        const FakeGpioBoard board(wiring);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.chip) + " " + c.line);
            store(board.cells(), c.cells);
            ChildSpec probe =
                board.program(ROMDUMP_PROGRAM, testing::gpio_setting("gpiochip0", wiring));
            probe.arguments = {"--probe"};
            // An empty value leaves the simulated chip behaving normally. "absent" and "stuck-sda"
            // change how it answers while the cells file stays in place, which is why the cells
            // can be compared afterwards in every case.
            probe.environment.emplace_back("FAKE_GPIO_CHIP", c.chip);
            const ChildResult probed = run_child(probe);
            EXPECT_EQ(probed.status, c.status) << probed.out << probed.err;
            EXPECT_NE(probed.out.find(c.line), std::string::npos) << probed.out;
            // Checked for the freed chip as well: the clocks and the stop that release SDA must
            // not end up as a write to a cell.
            EXPECT_EQ(contents(board.cells()), c.cells);
            EXPECT_FALSE(fs::exists(board.folder() / "temp.dat"));
        }
    }
}
} // namespace
} // namespace q7352
