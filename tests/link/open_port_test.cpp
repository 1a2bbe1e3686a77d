// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/eeprom_bus.h"
#include "link/port.h"
#include "testbed/child_process.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace q7352 {
namespace {

namespace fs = std::filesystem;

TEST(OpenPort, RefusesWhatItCannotParseNamingThePortAndTouchingNoFile) {
    const testing::ScratchFolder folder;
    const std::string cells = (folder / "cells.bin").string();
    // Many rows are one slip away from a valid setting: the prefix in capitals, a blank after the
    // number, a unit after twr=. An empty trace= is refused as an unknown option, while a trace
    // path in a folder that does not exist gets a reason about the trace.
    const struct {
        std::string setting;
        const char* reason; // a part of the message that tells what is wrong
    } cases[] = {
        {"lpt1", "unknown kind of port"},
        {"SIM:" + cells, "unknown kind of port"},
        {"io:378", "hexadecimal"},
        {"io:0x", "hexadecimal"},
        {"io:0xFFFE", "hexadecimal"},
        {"io:0x378 ", "hexadecimal"},
        {"io:-0x1", "hexadecimal"},
        {"ppdev:", "no device"},
        {"sim:", "no cell file"},
        {"sim:," + cells, "no cell file"},
        {"sim:" + cells + ",", "unknown option"},
        {"sim:" + cells + ",present", "unknown option"},
        {"sim:" + cells + ",twr=", "twr="},
        {"sim:" + cells + ",twr=5ms", "twr="},
        {"sim:" + cells + ",twr=60001", "twr="},
        {"sim:" + cells + ",fail-after=-1", "fail-after="},
        {"sim:" + cells + ",trace=", "unknown option"},
        {"sim:" + cells + ",trace=" + (folder / "no" / "such" / "t.vcd").string(), "trace"},
    };
    for (const auto& c : cases) {
        const OpenedPort opened = open_port(c.setting);
        EXPECT_EQ(opened.port, nullptr) << c.setting;
        EXPECT_EQ(opened.error.find('\n'), std::string::npos) << opened.error;
        EXPECT_NE(opened.error.find("port " + c.setting + ": "), std::string::npos) << opened.error;
        EXPECT_NE(opened.error.find(c.reason), std::string::npos) << opened.error;
        // Checked for each row, so a file made by one bad setting is reported with that setting.
        EXPECT_FALSE(fs::exists(cells)) << c.setting;
    }
}

// A path that a setting names is opened only once it is known to be what the kind takes it
// for, since a device acts on its opening (a watchdog starts counting down): a FIFO named
// as a device, as the cell file, as its lock or as the trace, or reached through a link,
// is refused without being opened.
TEST(OpenPort, OpensNoPathBeforeItIsKnownToBeWhatTheKindTakesItFor) {
    const testing::ScratchFolder folder;
    const std::string fifo = (folder / "fifo").string();
    const std::string link = (folder / "link").string();
    const std::string locked = (folder / "locked.bin").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_EQ(::mkfifo((locked + ".lock").c_str(), 0666), 0);
    fs::create_symlink(fifo, link);
    const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(opens, 0);
    ASSERT_GE(::inotify_add_watch(opens, fifo.c_str(), IN_OPEN), 0);
    ASSERT_GE(::inotify_add_watch(opens, (locked + ".lock").c_str(), IN_OPEN), 0);
    const std::string cells = (folder / "cells.bin").string();
    const struct {
        std::string setting;
        std::string reason;
    } cases[] = {
        {"ppdev:" + fifo, "not a ppdev parallel port (" + fifo + " is a FIFO)"},
        {"ppdev:" + link, "not a ppdev parallel port (" + link + " is a FIFO)"},
        {"gpio:" + fifo + ",scl=1,sda=2,sdain=3", fifo + " is not a GPIO chip (a FIFO)"},
        {"i2c:" + fifo, fifo + " is not an i2c-dev node (i2cdetect -l lists the adapters)"},
        {"sim:" + fifo, fifo + " is not a file of 128 cells"},
        {"sim:" + locked, locked + ".lock is not an ordinary file; remove it"},
        {"sim:" + cells + ",trace=" + fifo,
         "cannot write the trace " + fifo + ": it is a FIFO, not an ordinary file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        const OpenedBus opened = open_bus(c.setting);
        EXPECT_EQ(opened.bus, nullptr);
        EXPECT_EQ(opened.error, "port " + c.setting + ": " + c.reason);
        char event[sizeof(inotify_event) + 256];
        EXPECT_LT(::read(opens, event, sizeof event), 0) << "the FIFO was opened";
    }
    ::close(opens);
}

TEST(OpenPort, OpensTheSimulatedSwitchWithEveryOption) {
    const testing::ScratchFolder folder;
    const std::string cells = (folder / "cells.bin").string();
    for (const std::string& options :
         std::vector<std::string>{"", ",absent", ",twr=0", ",twr=10,fail-after=3",
                                  ",trace=" + (folder / "t.vcd").string()}) {
        // Destroyed at the end of each pass. The next pass opens the same cell file, which one
        // port at a time can hold.
        const OpenedPort opened = open_port("sim:" + cells + options);
        EXPECT_NE(opened.port, nullptr) << options << ": " << opened.error;
    }
    // No register was accessed, so the open alone has made the trace file.
    EXPECT_TRUE(fs::exists(folder / "t.vcd"));
}

// Unset or empty, the setting is the first parallel port through ppdev: it opens that port,
// or is refused as that port is, and holds it so that the port itself is then busy.
TEST(OpenPort, NoSettingIsTheFirstParallelPortThroughPpdev) {
    for (const bool unset : {true, false}) {
        if (unset) {
            ::unsetenv("Q7352_PORT");
        } else {
            ::setenv("Q7352_PORT", "", 1);
        }
        const OpenedPort opened = open_port_from_environment();
        ::unsetenv("Q7352_PORT");
        // Opened while the default port is still held: if the default got the device, this second
        // open must find it busy.
        const OpenedPort named = open_port("ppdev:/dev/parport0");
        if (opened.port) {
            EXPECT_EQ(named.port, nullptr) << "the default did not hold /dev/parport0";
            EXPECT_TRUE(named.busy) << named.error;
        } else {
            // Which branch runs depends on the machine. Here neither open succeeded, and the equal
            // messages, which name the port, show that the default is the same setting.
            EXPECT_EQ(opened.error, named.error);
            EXPECT_TRUE(opened.error.starts_with("port ppdev:/dev/parport0: ")) << opened.error;
        }
    }
}

TEST(OpenPort, ReadsTheSettingFromTheEnvironment) {
    const testing::ScratchFolder folder;
    ::setenv("Q7352_PORT", ("sim:" + (folder / "cells.bin").string()).c_str(), 1);
    const OpenedPort opened = open_port_from_environment();
    ::unsetenv("Q7352_PORT");
    EXPECT_NE(opened.port, nullptr) << opened.error;
}

} // namespace
} // namespace q7352
