// SPDX-License-Identifier: GPL-2.0-or-later
// The tools on real I²C adapters: the kernel's i2c-dev over its SMBus stub, which answers
// as a chip at the address it is given, and over the PC's own SMBus, the PIIX4's, where the
// emulated machine's memory modules have their SPD EEPROMs at 0x50 to 0x57; and every kind
// of setting on a device that is no port, the software watchdog's. Runs in the test
// suite's guest machine (tests/guest/checks starts it there as root), which is thrown away
// afterwards, so writing the SPD EEPROMs harms nothing.
#include "testbed/child_process.h"
#include "testbed/guest/kernel_modules.h"
#include "testbed/image_files.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace q7352 {
namespace {

namespace fs = std::filesystem;
using testing::adapter_named;
using testing::Bytes;
using testing::ChildResult;
using testing::ChildSpec;
using testing::contents;
using testing::run_child;
using testing::RunningChild;
using testing::ScratchFolder;
using testing::store;
using testing::test_image;

const Bytes kSilentChip(128, 0xFF);
constexpr char kStubName[] = "SMBus stub driver";
constexpr char kPiix4Name[] = "SMBus PIIX4 adapter";
// Where QEMU's PC has the PIIX4's power management function, which holds the SMBus.
constexpr char kPiix4Slot[] = "0000:00:01.3";

// Loads a driver from the guest kernel's package.
::testing::AssertionResult load(const std::string& module, const std::string& arguments = "") {
    if (const auto refused = testing::load_module(GUEST_MODULES, module, arguments)) {
        return ::testing::AssertionFailure() << *refused;
    }
    return ::testing::AssertionSuccess();
}

// What the adapter's driver offers, as i2cdetect -F asks it; 0 when it cannot be asked.
unsigned long functionality(const std::string& number) {
    unsigned long bits = 0;
    const int fd = ::open(("/dev/i2c-" + number).c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        if (::ioctl(fd, I2C_FUNCS, &bits) != 0) {
            bits = 0;
        }
        ::close(fd);
    }
    return bits;
}

// The folder of the device that the adapter hangs from.
fs::path parent_of(const std::string& number) {
    return fs::canonical("/sys/bus/i2c/devices/i2c-" + number).parent_path();
}

class RealI2cTest : public ::testing::Test {
protected:
    void SetUp() override { store(folder_ / "97.dat", image_); }

    ChildSpec program(const char* tool, const std::string& setting) const {
        ChildSpec child;
        child.program = tool;
        child.folder = folder_.path();
        child.environment = {{"Q7352_PORT", "i2c:" + setting},
                             {"TMPDIR", folder_.path()},
                             {"XDG_STATE_HOME", (folder_.path() / "state").string()}};
        return child;
    }

    ChildResult run(const char* tool, const std::string& setting) const {
        return run_child(program(tool, setting));
    }

    // romburn writes the image and romdump reads it back.
    void round_trip(const std::string& setting) const {
        const ChildResult burned = run(ROMBURN_PROGRAM, setting);
        EXPECT_EQ(burned.status, 1) << burned.err;
        EXPECT_EQ(burned.err, "");
        const ChildResult dumped = run(ROMDUMP_PROGRAM, setting);
        EXPECT_EQ(dumped.status, 0) << dumped.err;
        EXPECT_EQ(dumped.err, "");
        EXPECT_EQ(dumped.out, testing::table(image_, true));
        EXPECT_EQ(contents(folder_ / "temp.dat"), image_);
    }

    const Bytes image_ = test_image();
    ScratchFolder folder_;
};

class StubTest : public RealI2cTest {
protected:
    void SetUp() override {
        RealI2cTest::SetUp();
        ASSERT_TRUE(load("i2c-dev"));
        ASSERT_TRUE(load("i2c-stub", "chip_addr=0x50"));
        const auto number = adapter_named(kStubName);
        ASSERT_TRUE(number) << "no adapter named '" << kStubName << "'";
        number_ = std::to_string(*number);
        // SMBus with I²C blocks, hanging from nothing: the tools read it in blocks.
        const unsigned long bits = functionality(number_);
        EXPECT_EQ(bits & I2C_FUNC_I2C, 0u);
        EXPECT_NE(bits & I2C_FUNC_SMBUS_READ_I2C_BLOCK, 0u);
        EXPECT_EQ(parent_of(number_), "/sys/devices");
    }

    std::string number_;
};

TEST_F(StubTest, RoundTripByNameNumberAndPath) {
    for (const std::string& adapter : {std::string(kStubName), number_, "/dev/i2c-" + number_}) {
        SCOPED_TRACE(adapter);
        fs::remove(folder_ / "temp.dat");
        round_trip(adapter);
    }
}

TEST_F(StubTest, NoChipAt0x51ReadsAsFfAndTheWriterGivesUp) {
    const std::string setting = number_ + ",addr=0x51";
    const ChildResult dumped = run(ROMDUMP_PROGRAM, setting);
    EXPECT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_EQ(dumped.err, "");
    EXPECT_EQ(contents(folder_ / "temp.dat"), kSilentChip);
    const ChildResult burned = run(ROMBURN_PROGRAM, setting);
    EXPECT_EQ(burned.status, 2);
    EXPECT_EQ(burned.err, "romburn: the EEPROM did not acknowledge cell 0 (0x0) within 20 ms\n");
}

// Two vlanctl sets at once on the stub's chip: the one that comes second finds the port held
// and is refused before it reads; the chip holds the first one's image, whole.
// romdump --probe on the stub, whose chip answers at 0x50 alone: holding zeros it holds no
// configuration, holding the image it is a configured switch, and a setting of 0x51 finds
// the chip elsewhere.
TEST_F(StubTest, TheProbeFindsTheStubsChipAndTellsWhatItHolds) {
    const auto probe = [&](const std::string& setting) {
        ChildSpec child = program(ROMDUMP_PROGRAM, setting);
        child.arguments = {"--probe"};
        return run_child(child);
    };
    store(folder_ / "97.dat", Bytes(128, 0x00));
    ASSERT_EQ(run(ROMBURN_PROGRAM, number_).status, 1);
    const ChildResult zeros = probe(number_);
    EXPECT_EQ(zeros.status, 15) << zeros.out << zeros.err;
    EXPECT_NE(zeros.out.find("addresses: 0x50 answers\nreads: two full reads agree\nchip: holds "
                             "no configuration: it begins 00 00, not 55 99\n"),
              std::string::npos)
        << zeros.out;
    const ChildResult elsewhere = probe(number_ + ",addr=0x51");
    EXPECT_EQ(elsewhere.status, 12) << elsewhere.out << elsewhere.err;
    EXPECT_NE(elsewhere.out.find("addresses: 0x50 answers, not 0x51"), std::string::npos)
        << elsewhere.out;
    store(folder_ / "97.dat", image_);
    round_trip(number_);
    const ChildResult configured = probe(number_);
    EXPECT_EQ(configured.status, 0) << configured.out << configured.err;
    EXPECT_EQ(contents(folder_ / "temp.dat"), image_) << "the probe wrote temp.dat";
}

TEST_F(StubTest, OfTwoSetsAtOnceTheSecondIsRefusedAsInUse) {
    round_trip(number_);
    ChildSpec first = program(VLANCTL_PROGRAM, number_);
    first.arguments = {"set", "PORT_2=1-4"};
    ChildSpec second = program(VLANCTL_PROGRAM, number_);
    second.arguments = {"set", "PORT_3=none"};
    RunningChild running_first(first);
    RunningChild running_second(second);
    const ChildResult results[] = {running_first.finish(), running_second.finish()};
    const bool first_won = results[0].status == 0;
    const ChildResult& won = results[first_won ? 0 : 1];
    const ChildResult& lost = results[first_won ? 1 : 0];
    EXPECT_EQ(won.status, 0) << won.err;
    EXPECT_EQ(lost.status, 5) << lost.err;
    EXPECT_NE(lost.err.find("in use by another run of a tool"), std::string::npos) << lost.err;
    Bytes expected = image_;
    expected[first_won ? 14 : 15] = first_won ? 0x87 : 0x80;
    const ChildResult dumped = run(ROMDUMP_PROGRAM, number_);
    EXPECT_EQ(contents(folder_ / "temp.dat"), expected);
}

class Piix4Test : public RealI2cTest {
protected:
    void SetUp() override {
        RealI2cTest::SetUp();
        ASSERT_TRUE(load("i2c-dev"));
        ASSERT_TRUE(load("i2c-piix4"));
        const auto number = adapter_named(kPiix4Name);
        ASSERT_TRUE(number) << "no adapter named '" << kPiix4Name << "...'";
        number_ = std::to_string(*number);
        // Byte data only, hanging from the PCI device itself: the tools read a cell at a
        // time, once forced.
        const unsigned long bits = functionality(number_);
        EXPECT_EQ(bits & (I2C_FUNC_I2C | I2C_FUNC_SMBUS_READ_I2C_BLOCK), 0u);
        EXPECT_NE(bits & I2C_FUNC_SMBUS_READ_BYTE_DATA, 0u);
        ASSERT_EQ(parent_of(number_).filename(), kPiix4Slot) << parent_of(number_);
    }

    std::string number_;
};

TEST_F(Piix4Test, ThePcsOwnSmbusIsRefusedWithoutForce) {
    for (const char* tool : {ROMDUMP_PROGRAM, ROMBURN_PROGRAM}) {
        const ChildResult refused = run(tool, number_);
        EXPECT_EQ(refused.status, 3) << refused.err;
        const std::string reason = "is one of the PC's own buses (it hangs from the pci device " +
                                   std::string(kPiix4Slot) + ")";
        EXPECT_NE(refused.err.find(reason), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("add ,force only if the switch is wired to it"),
                  std::string::npos)
            << refused.err;
        EXPECT_EQ(refused.out, "");
    }
    EXPECT_FALSE(fs::exists(folder_ / "temp.dat"));
}

// With sysfs's list of I²C devices hidden under a tmpfs, the tools cannot tell where the
// adapter hangs: it may be the PC's own, and is refused as such.
TEST_F(Piix4Test, ThePcsOwnSmbusIsRefusedWhereSysfsHidesItsPlace) {
    for (const char* tool : {ROMDUMP_PROGRAM, ROMBURN_PROGRAM}) {
        ChildSpec child = program(tool, number_);
        child.before_exec = [] {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", "/sys/bus/i2c/devices", "tmpfs", 0, nullptr) != 0) {
                ::_exit(120);
            }
        };
        const ChildResult refused = run_child(child);
        EXPECT_EQ(refused.status, 3) << refused.err;
        EXPECT_NE(refused.err.find("may be one of the PC's own buses (sysfs does not say where "
                                   "it hangs: /sys/bus/i2c/devices/i2c-" +
                                   number_ + ": No such file or directory)"),
                  std::string::npos)
            << refused.err;
    }
    EXPECT_FALSE(fs::exists(folder_ / "temp.dat"));
}

TEST_F(Piix4Test, TheSpdEepromsAnswerAtEveryAddressAndTakeARoundTripWithForce) {
    // The machine's memory has an SPD EEPROM at each of the eight addresses: it answers, so
    // the cells do not read as a released line's ff.
    for (unsigned address = 0x50; address <= 0x57; ++address) {
        char setting[48];
        std::snprintf(setting, sizeof setting, "%s,addr=0x%02x,force", number_.c_str(), address);
        SCOPED_TRACE(setting);
        std::ofstream(folder_ / "temp.dat", std::ios::trunc).close();
        const ChildResult dumped = run(ROMDUMP_PROGRAM, setting);
        EXPECT_EQ(dumped.status, 0) << dumped.err;
        EXPECT_EQ(dumped.err, "");
        EXPECT_NE(contents(folder_ / "temp.dat"), kSilentChip);
    }
    round_trip(number_ + ",addr=0x53,force");
}

// The software watchdog starts counting down when its device is opened and reboots the
// machine unless it is kept alive: every setting that names its device is refused without
// opening it, by the tools and by vlanctl's check of a port to remember, and the machine is
// still up well past the watchdog's margin.
TEST(Watchdog, NoSettingThatNamesItsDeviceOpensIt) {
    ASSERT_TRUE(load("watchdog"));
    ASSERT_TRUE(load("softdog", "soft_margin=5"));
    constexpr char kDevice[] = "/dev/watchdog";
    ASSERT_TRUE(fs::exists(kDevice));
    const ScratchFolder folder;
    const std::string cells = (folder / "cells.bin").string();
    const struct {
        std::string setting;
        std::string reason;
    } cases[] = {
        {"i2c:/dev/watchdog", "/dev/watchdog is not an i2c-dev node"},
        {"ppdev:/dev/watchdog", "not a ppdev parallel port (/dev/watchdog is a character device"},
        {"gpio:/dev/watchdog,scl=1,sda=2,sdain=3", "/dev/watchdog is not a GPIO chip"},
        {"sim:/dev/watchdog", "/dev/watchdog is not a file of 128 cells"},
        {"sim:" + cells + ",trace=/dev/watchdog", "cannot write the trace /dev/watchdog: it is a"},
    };
    store(folder / "97.dat", test_image());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        for (const char* tool : {ROMDUMP_PROGRAM, ROMBURN_PROGRAM}) {
            ChildSpec child;
            child.program = tool;
            child.folder = folder.path();
            child.environment = {{"Q7352_PORT", c.setting}};
            const ChildResult refused = run_child(child);
            EXPECT_EQ(refused.status, 3) << refused.err;
            EXPECT_NE(refused.err.find(c.reason), std::string::npos) << refused.err;
        }
        ChildSpec remember;
        remember.program = VLANCTL_PROGRAM;
        remember.arguments = {"port", c.setting};
        remember.folder = folder.path();
        remember.environment = {{"XDG_CONFIG_HOME", (folder / "config").string()}};
        const ChildResult refused = run_child(remember);
        EXPECT_EQ(refused.status, 5) << refused.err;
        EXPECT_NE(refused.err.find(c.reason), std::string::npos) << refused.err;
    }
    std::this_thread::sleep_for(std::chrono::seconds(10));
    std::string state = "inactive";
    std::getline(std::ifstream("/sys/class/watchdog/watchdog0/state"), state);
    EXPECT_EQ(state, "inactive") << "the watchdog was started";
}

// The state that the watchdog's driver shows; a started one is stopped again, by the
// magic close, so that the machine outlives a failed case.
std::string watchdog_state(const char* device) {
    std::string state = "inactive";
    std::getline(std::ifstream("/sys/class/watchdog/watchdog0/state"), state);
    if (state != "inactive") {
        if (const int fd = ::open(device, O_WRONLY | O_CLOEXEC); fd >= 0) {
            [[maybe_unused]] const ssize_t stopped = ::write(fd, "V", 1);
            ::close(fd);
        }
    }
    return state;
}

// An ordinary user who may write the folder where root's romdump writes temp.dat puts a
// link there to the watchdog's device and takes it away, again and again, so that it stands
// there in the instant between romdump's look that finds no temp.dat and its making of one:
// the making never follows it, and the watchdog is never started.
TEST(Watchdog, ALinkPlantedWhereRomdumpMakesTempDatIsNotFollowed) {
    ASSERT_TRUE(load("watchdog"));
    ASSERT_TRUE(load("softdog", "soft_margin=5"));
    constexpr char kDevice[] = "/dev/watchdog";
    ASSERT_TRUE(fs::exists(kDevice));
    const auto nobody = testing::nobody();
    ASSERT_TRUE(nobody) << "the guest's root file system has no user 'nobody'";
    const ScratchFolder cells;
    const ScratchFolder shared;
    ASSERT_EQ(::chown(shared.path().c_str(), nobody->uid, nobody->gid), 0);
    fs::permissions(shared.path(), fs::perms(0755));
    const fs::path temp = shared / "temp.dat";

    const pid_t planter = ::fork();
    ASSERT_GE(planter, 0);
    if (planter == 0) {
        if (::setgid(nobody->gid) != 0 || ::setuid(nobody->uid) != 0) {
            ::_exit(120);
        }
        for (;;) {
            ::symlink(kDevice, temp.c_str());
            ::unlink(temp.c_str());
        }
    }
    constexpr int kRuns = 40;
    std::string state = "inactive";
    int runs = 0;
    for (; runs < kRuns && state == "inactive"; ++runs) {
        ChildSpec child;
        child.program = ROMDUMP_PROGRAM;
        child.folder = shared.path();
        child.environment = {{"Q7352_PORT", "sim:" + (cells / "cells.bin").string()}};
        const ChildResult dumped = run_child(child);
        EXPECT_EQ(dumped.status, 0) << dumped.err;
        state = watchdog_state(kDevice);
    }
    ::kill(planter, SIGKILL);
    ::waitpid(planter, nullptr, 0);
    EXPECT_EQ(state, "inactive") << "the watchdog was started by run " << runs;
}

} // namespace
} // namespace q7352
