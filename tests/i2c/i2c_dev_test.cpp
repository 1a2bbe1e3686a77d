// SPDX-License-Identifier: GPL-2.0-or-later
// The I²C adapter end to end: the real romdump and romburn on a fake i2c-dev driver, whose
// adapters clock the simulated EEPROM, and a fake sysfs that places them.
#include "link/eeprom_bus.h"
#include "testbed/i2c/fake_i2c_board.h"
#include "testbed/image_files.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace q7352 {
namespace {

namespace fs = std::filesystem;
using testing::AdapterKind;
using testing::AdapterSpec;
using testing::Bytes;
using testing::ChildResult;
using testing::ChildSpec;
using testing::contents;
using testing::FakeI2cBoard;
using testing::I2cCall;
using testing::Parent;
using testing::run_child;
using testing::store;
using testing::test_image;

using Clock = std::chrono::steady_clock;

const Bytes kSilentChip(128, 0xFF);

// The adapters of a PC with a USB bridge plugged in, and a few more of every kind.
const std::vector<AdapterSpec> kAdapters = {
    {0, "fake USB bridge", AdapterKind::PlainI2c, Parent::UsbBridge},
    {1, "SMBus stub driver", AdapterKind::SmbusI2cBlock},
    {2, "fake byte-data controller", AdapterKind::SmbusByteData, Parent::Platform},
    {3,
     "SMBus fake chipset adapter",
     AdapterKind::SmbusByteData,
     Parent::PciSmbus,
     {0x50},
     {{0x52, "ee1004"}}},
    {4, "fake display channel", AdapterKind::PlainI2c, Parent::DisplayConnector},
    {5, "fake quick-only controller", AdapterKind::QuickOnly},
    {6, "fake twin bridge", AdapterKind::PlainI2c, Parent::UsbBridge},
    {7, "fake twin bridge", AdapterKind::PlainI2c, Parent::UsbBridge},
    {8, "fake short-read bridge", AdapterKind::PlainI2c, Parent::UsbBridge, {0x50}, {}, 16},
    {9,
     "i2c-3-mux (chan_id 0)",
     AdapterKind::SmbusByteData,
     Parent::MuxOnPciSmbus,
     {0x50},
     {},
     {},
     std::chrono::microseconds(5000),
     3},
    // The USB bridges whose drivers tell a missing acknowledge their own way: hid-cp2112 with
    // ETIMEDOUT, on a first-revision CP2112 that takes no repeated start either, and
    // hid-ft260 with EIO.
    {.number = 10,
     .name = "fake CP2112 bridge",
     .kind = AdapterKind::PlainI2c,
     .parent = Parent::UsbBridge,
     .silence = ETIMEDOUT,
     .combined_reads = false},
    {.number = 11,
     .name = "fake FT260 bridge",
     .kind = AdapterKind::PlainI2c,
     .parent = Parent::UsbBridge,
     .silence = EIO},
    // A bridge whose every transfer to an absent chip fails on the way.
    {.number = 13,
     .name = "fake failing bridge",
     .kind = AdapterKind::PlainI2c,
     .parent = Parent::UsbBridge,
     .silence = EPROTO},
};

const std::string kListed =
    "i2cdetect -l lists i2c-0 'fake USB bridge', i2c-1 'SMBus stub driver', i2c-2 'fake "
    "byte-data controller', i2c-3 'SMBus fake chipset adapter', i2c-4 'fake display channel', "
    "i2c-5 'fake quick-only controller', i2c-6 'fake twin bridge', i2c-7 'fake twin bridge', "
    "i2c-8 'fake short-read bridge', i2c-9 'i2c-3-mux (chan_id 0)', i2c-10 'fake CP2112 "
    "bridge', i2c-11 'fake FT260 bridge', i2c-13 'fake failing bridge'";

// The transfers of a run (rdwr and smbus calls) as "call detail error".
std::vector<std::string> transfers(const std::vector<I2cCall>& calls) {
    std::vector<std::string> found;
    for (const I2cCall& call : calls) {
        if (call.call == "rdwr" || call.call == "smbus") {
            found.push_back(call.call + " " + call.detail + " " + std::to_string(call.error));
        }
    }
    return found;
}

std::vector<std::string> repeated(std::vector<std::string> row, std::size_t times) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < times; ++i) {
        rows.insert(rows.end(), row.begin(), row.end());
    }
    return rows;
}

std::string hex(std::size_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02zx", value);
    return text;
}

struct Form {
    const char* name;
    std::string setting;
    unsigned adapter;
    std::vector<std::string> read;                 // romdump's transfers
    std::function<std::string(std::size_t)> write; // romburn's acknowledged one of a cell
    int silence = ENXIO;                           // the errno of a poll left unanswered
};

std::vector<std::string> smbus_reads(const char* kind, std::size_t step) {
    std::vector<std::string> reads;
    for (std::size_t cell = 0; cell < 128; cell += step) {
        reads.push_back(std::string("smbus ") + kind + "@" + hex(cell) + " 0");
    }
    return reads;
}

std::vector<Form> forms() {
    const auto message_write = [](std::size_t) { return std::string("rdwr w2 0"); };
    const auto byte_data_write = [](std::size_t cell) {
        return "smbus write-byte-data@" + hex(cell) + " 0";
    };
    std::vector<std::string> parts = {"rdwr w1+r128 95", "rdwr w1+r64 95", "rdwr w1+r32 95"};
    const auto sixteens = repeated({"rdwr w1+r16 0"}, 8);
    parts.insert(parts.end(), sixteens.begin(), sixteens.end());
    // Refused at every length down to one cell, the combined read gives way to the next form.
    std::vector<std::string> fallen_back;
    for (std::size_t length = 128; length >= 1; length /= 2) {
        fallen_back.push_back("rdwr w1+r" + std::to_string(length) + " 95");
    }
    const auto blocks = smbus_reads("read-i2c-block", 32);
    fallen_back.insert(fallen_back.end(), blocks.begin(), blocks.end());
    return {
        {"plain I²C, by number", "0", 0, {"rdwr w1+r128 0"}, message_write},
        {"plain I²C in shorter parts", "8", 8, parts, message_write},
        {"SMBus I²C blocks, by name", "SMBus stub driver", 1, smbus_reads("read-i2c-block", 32),
         byte_data_write},
        {"SMBus byte data, by path", "/dev/i2c-2", 2, smbus_reads("read-byte-data", 1),
         byte_data_write},
        {"the PC's SMBus, forced", "3,force", 3, smbus_reads("read-byte-data", 1), byte_data_write},
        {"a CP2112 that takes no repeated start", "10", 10, fallen_back, message_write, ETIMEDOUT},
        {"an FT260", "11", 11, {"rdwr w1+r128 0"}, message_write, EIO},
    };
}

// Each kind of adapter gets the fastest form it offers: plain I²C one combined transfer (or
// parts as short as its limits allow), SMBus I²C blocks of 32, else a byte at a time. The
// writer's polls that the chip, in its write cycle, leaves unanswered are tried again.
TEST(I2cDev, RoundTripOnEachKindOfAdapterInTheFastestFormItOffers) {
    for (const Form& form : forms()) {
        SCOPED_TRACE(form.name);
        const FakeI2cBoard board(kAdapters);
        const Bytes image = test_image();
        store(board.folder() / "97.dat", image);

        const ChildResult burned = run_child(board.program(ROMBURN_PROGRAM, form.setting));
        ASSERT_EQ(burned.status, 1) << burned.err;
        EXPECT_EQ(burned.err, "");
        EXPECT_EQ(contents(board.cells(form.adapter)), image);
        // As the window waits before its check: the chip is still storing the last cell.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const ChildResult dumped = run_child(board.program(ROMDUMP_PROGRAM, form.setting));
        ASSERT_EQ(dumped.status, 0) << dumped.err;
        EXPECT_EQ(dumped.err, "");
        EXPECT_EQ(dumped.out, testing::table(image, true));
        EXPECT_EQ(contents(board.folder() / "temp.dat"), image);

        const auto runs = testing::i2c_calls_by_run(board.record());
        ASSERT_EQ(runs.size(), 2u);
        for (const auto& run : runs) {
            // The address is set, and never forced, before the first transfer.
            const auto slave = std::find_if(
                run.begin(), run.end(), [](const I2cCall& call) { return call.call == "slave"; });
            ASSERT_NE(slave, run.end());
            EXPECT_EQ(slave->address, 0x50u);
            EXPECT_EQ(slave->error, 0);
            EXPECT_EQ(transfers({run.begin(), slave}), std::vector<std::string>{});
            EXPECT_TRUE(std::none_of(run.begin(), run.end(), [](const I2cCall& call) {
                return call.call == "slave-force";
            }));
        }
        EXPECT_EQ(transfers(runs[1]), form.read);

        // Every cell acknowledged once, in order; between them only unanswered polls.
        std::size_t cell = 0;
        std::size_t unanswered = 0;
        for (const std::string& transfer : transfers(runs[0])) {
            if (transfer.ends_with(" 0")) {
                ASSERT_LT(cell, 128u);
                EXPECT_EQ(transfer, form.write(cell));
                ++cell;
            } else {
                const std::string acknowledged = form.write(cell);
                EXPECT_EQ(transfer, acknowledged.substr(0, acknowledged.size() - 1) +
                                        std::to_string(form.silence))
                    << "a poll the chip did not answer ends in the driver's errno of silence";
                ++unanswered;
            }
        }
        EXPECT_EQ(cell, 128u);
        EXPECT_GE(unanswered, 127u) << "each cell after the first finds the chip storing";
    }
}

TEST(I2cDev, ACellThatTheChipTakesLongerThanTheBoundToStoreEndsTheWriteThere) {
    std::vector<AdapterSpec> adapters = kAdapters;
    adapters[0].write_cycle = std::chrono::milliseconds(200);
    const FakeI2cBoard board(adapters);
    store(board.folder() / "97.dat", test_image());
    store(board.cells(0), kSilentChip);

    const ChildResult burned = run_child(board.program(ROMBURN_PROGRAM, "0"));
    EXPECT_EQ(burned.status, 2);
    EXPECT_EQ(burned.err, "romburn: the EEPROM did not acknowledge cell 1 (0x1) within 20 ms\n");
    Bytes expected = kSilentChip;
    expected[0] = test_image()[0];
    EXPECT_EQ(contents(board.cells(0)), expected) << "nothing after cell 0 is written";
}

struct Silence {
    const char* name;
    std::string setting;
    std::vector<std::string> read; // romdump's transfers
    std::string failure;           // the one line of a transfer that failed on the way
};

// However the adapter's driver tells the chip's silence, an absent chip reads as ff and the
// writer gives up after the bound, with nothing more said. A transfer that fails on the way
// is told once: the read breaks off there, no image, and the write gives up when the bound
// ends it.
TEST(I2cDev, AnAbsentChipReadsAsFfAndTheWriterGivesUpAfterTheBound) {
    std::vector<std::string> fallen_back;
    for (std::size_t length = 128; length >= 1; length /= 2) {
        fallen_back.push_back("rdwr w1+r" + std::to_string(length) + " 95");
    }
    fallen_back.push_back("smbus read-i2c-block@0x00 110");
    const Silence silences[] = {
        {"ENXIO", "0,addr=0x51", {"rdwr w1+r128 6"}, ""},
        {"ETIMEDOUT from a CP2112", "10,addr=0x51", fallen_back, ""},
        {"EIO from an FT260", "11,addr=0x51", {"rdwr w1+r128 5"}, ""},
        {"EPROTO, no silence", "13,addr=0x51", {"rdwr w1+r128 71"}, "Protocol error"},
    };
    for (const Silence& silence : silences) {
        SCOPED_TRACE(silence.name);
        const FakeI2cBoard board(kAdapters);
        store(board.folder() / "97.dat", test_image());
        const std::string told =
            silence.failure.empty() ? "" : "port i2c:" + silence.setting + ": ";

        const ChildResult dumped = run_child(board.program(ROMDUMP_PROGRAM, silence.setting));
        if (told.empty()) {
            EXPECT_EQ(dumped.status, 0);
            EXPECT_EQ(dumped.err, "");
            EXPECT_EQ(dumped.out, testing::table(kSilentChip, true));
            EXPECT_EQ(contents(board.folder() / "temp.dat"), kSilentChip);
        } else {
            EXPECT_EQ(dumped.status, 5);
            EXPECT_EQ(dumped.err, told + "read failed: " + silence.failure +
                                      "\nromdump: the read broke off at cell 0; temp.dat holds "
                                      "zeros, not an image\n");
            EXPECT_EQ(dumped.out, "");
            EXPECT_EQ(contents(board.folder() / "temp.dat"), Bytes(128, 0));
        }

        const auto started = Clock::now();
        const ChildResult burned = run_child(board.program(ROMBURN_PROGRAM, silence.setting));
        const auto took = Clock::now() - started;
        EXPECT_EQ(burned.status, 2);
        EXPECT_EQ(burned.err,
                  (told.empty() ? "" : told + "write failed: " + silence.failure + "\n") +
                      "romburn: the EEPROM did not acknowledge cell 0 (0x0) within 20 ms\n");
        EXPECT_LT(took, std::chrono::seconds(2));
        EXPECT_FALSE(fs::exists(board.cells(0))) << "the chip at 0x50 was written";

        const auto runs = testing::i2c_calls_by_run(board.record());
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(transfers(runs[0]), silence.read) << "a chip that does not answer is not "
                                                       "asked again";
        std::vector<I2cCall> polls;
        std::copy_if(runs[1].begin(), runs[1].end(), std::back_inserter(polls),
                     [](const I2cCall& call) { return call.call == "rdwr"; });
        ASSERT_GE(polls.size(), 2u);
        EXPECT_GE(polls.back().time - polls.front().time, kAckPollBound);
        EXPECT_LT(polls.size(), 200u) << "the polls pause between attempts";
    }
}

// A bridge's i2c-N changes with the order of plugging in; a udev rule's SYMLINK names it
// for good, and the link is taken as the node it leads to.
TEST(I2cDev, ALinkToTheNodeReachesItsAdapter) {
    const FakeI2cBoard board(kAdapters);
    store(board.cells(0), test_image());
    fs::create_symlink("i2c-0", board.root() / "dev" / "i2c-fixed-bridge");
    const ChildResult dumped = run_child(board.program(ROMDUMP_PROGRAM, "/dev/i2c-fixed-bridge"));
    EXPECT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_EQ(dumped.err, "");
    EXPECT_EQ(contents(board.folder() / "temp.dat"), test_image());
}

// A transfer that fails once the chip has answered, a block shorter than asked for, an
// I2C_RDWR that carried fewer messages than it was given: the read breaks off there. The
// reader prints no table, leaves zeros in temp.dat where an earlier read's image was, and
// ends with its own status; the writer takes no I2C_RDWR that carried nothing for a
// written cell.
TEST(I2cDev, AReadThatBreaksOffIsNoImage) {
    const struct {
        const char* name;
        unsigned adapter;
        std::vector<std::string> faults;
        std::string says;
        int burned; // romburn's status
    } cases[] = {
        {"a fault after the first block",
         1,
         {"fail-after 1"},
         "port i2c:1: read failed: Input/output error\n"
         "romdump: the read broke off at cell 32; temp.dat holds zeros, not an image\n",
         1},
        {"a fault after the first cell",
         2,
         {"fail-after 1"},
         "port i2c:2: read failed: Input/output error\n"
         "romdump: the read broke off at cell 1; temp.dat holds zeros, not an image\n",
         1},
        {"a short block",
         1,
         {"short-block"},
         "port i2c:1: read failed: Input/output error\n"
         "romdump: the read broke off at cell 0; temp.dat holds zeros, not an image\n",
         1},
        {"a message dropped",
         0,
         {"rdwr-short"},
         "port i2c:0: read failed: Input/output error\n"
         "romdump: the read broke off at cell 0; temp.dat holds zeros, not an image\n",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AdapterSpec> adapters = kAdapters;
        adapters[c.adapter].faults = c.faults;
        const FakeI2cBoard board(adapters);
        const Bytes image = test_image();
        store(board.cells(c.adapter), image);
        store(board.folder() / "temp.dat", image);

        const std::string setting = std::to_string(c.adapter);
        const ChildResult dumped = run_child(board.program(ROMDUMP_PROGRAM, setting));
        EXPECT_EQ(dumped.status, 5);
        EXPECT_EQ(dumped.err, c.says);
        EXPECT_EQ(dumped.out, "");
        EXPECT_EQ(contents(board.folder() / "temp.dat"), Bytes(128, 0));

        Bytes other = image;
        other[13] = 0x80;
        store(board.folder() / "97.dat", other);
        const ChildResult burned = run_child(board.program(ROMBURN_PROGRAM, setting));
        EXPECT_EQ(burned.status, c.burned) << burned.err;
        if (c.burned == 2) {
            EXPECT_EQ(contents(board.cells(c.adapter)), image)
                << "a cell past the fault was written";
        }
    }
}

// A run holds the lock of its adapter's address: while another holds it, the tools are
// refused as in use, touching nothing, unless the lock is the one that the program that
// started them holds and handed down to them. Another address, or another adapter, is
// another lock.
TEST(I2cDev, ARunWhileAnotherHoldsTheAddressIsRefusedUnlessItsStarterHandedTheLockDown) {
    enum class Handed { Nothing, TheHolder, AnotherFile, ANonHolder };
    const struct {
        const char* name;
        std::string setting;
        Handed handed;
        int status; // romdump's
    } cases[] = {
        {"held, nothing handed down", "0", Handed::Nothing, 4},
        {"handed down by the holder", "0", Handed::TheHolder, 0},
        {"a descriptor on another file", "0", Handed::AnotherFile, 4},
        {"a descriptor on the lock that does not hold it", "0", Handed::ANonHolder, 4},
        {"another address", "0,addr=0x51", Handed::Nothing, 0},
        {"another adapter", "1", Handed::Nothing, 0},
    };
    constexpr int kHandedFd = 9;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeI2cBoard board(kAdapters);
        const fs::path lock = board.root() / "run/lock/q7352-i2c-0-0x50.lock";
        store(lock, {});
        const int holder = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        store(board.folder() / "other", {});
        const int handed = c.handed == Handed::TheHolder ? holder
                           : c.handed == Handed::AnotherFile
                               ? ::open((board.folder() / "other").c_str(), O_RDONLY | O_CLOEXEC)
                           : c.handed == Handed::ANonHolder
                               ? ::open(lock.c_str(), O_RDONLY | O_CLOEXEC)
                               : -1;
        ChildSpec child = board.program(ROMDUMP_PROGRAM, c.setting);
        if (handed >= 0) {
            child.environment.emplace_back("Q7352_HELD_LOCK", std::to_string(kHandedFd));
            child.before_exec = [handed] { ::dup2(handed, kHandedFd); };
        }
        const ChildResult dumped = run_child(child);
        EXPECT_EQ(dumped.status, c.status) << dumped.err;
        if (c.status == 4) {
            EXPECT_EQ(dumped.err, "romdump: port i2c:0: in use by another run of a tool, which "
                                  "holds /run/lock/q7352-i2c-0-0x50.lock\n");
            EXPECT_FALSE(fs::exists(board.folder() / "temp.dat"));
            EXPECT_EQ(testing::i2c_calls_by_run(board.record()).size(), 0u)
                << "the adapter was asked something";
        }
        if (handed >= 0 && handed != holder) {
            ::close(handed);
        }
        ::close(holder);
    }
}

struct Refusal {
    const char* name;
    std::string setting;
    std::string says;
    int status = 3;
    std::function<void(const FakeI2cBoard&, ChildSpec&)> arrange = {};
};

// The reason the tools give for a setting, after "TOOL: port i2c:SETTING: ".
std::vector<Refusal> refusals() {
    const std::string usage = "; use i2c:ADAPTER[,addr=0xNN][,force]";
    const std::string pc_bus =
        "is one of the PC's own buses (it hangs from the pci device %s), where the memory "
        "modules' SPD EEPROMs or a monitor's EDID sit at 0x50 to 0x57 and a write can leave "
        "the PC or the screen unusable; add ,force only if the switch is wired to it";
    const auto on_pci = [&](const std::string& adapter, const char* slot) {
        std::string text = pc_bus;
        text.replace(text.find("%s"), 2, slot);
        return adapter + " " + text;
    };
    return {
        {"no such number", "15",
         "no such I²C adapter /dev/i2c-15 (No such file or directory); " + kListed},
        {"no such path", "/dev/i2c-12",
         "no such I²C adapter /dev/i2c-12 (No such file or directory); " + kListed},
        {"no such name", "CP2112 SMBus Bridge on hidraw0",
         "no I²C adapter is named 'CP2112 SMBus Bridge on hidraw0'; " + kListed},
        {"a name that two adapters carry", "fake twin bridge",
         "'fake twin bridge' names more than one I²C adapter (i2c-6 'fake twin bridge', i2c-7 "
         "'fake twin bridge'): name it by its number or its path"},
        {"no i2c-dev loaded", "0",
         "no such I²C adapter /dev/i2c-0 (No such file or directory); the adapters i2c-0 'fake "
         "USB bridge', i2c-1 'SMBus stub driver' have no /dev/i2c-N: load i2c-dev (modprobe "
         "i2c-dev)",
         3,
         [](const FakeI2cBoard& board, ChildSpec&) {
             fs::remove_all(board.root() / "sys" / "class" / "i2c-dev");
             for (const AdapterSpec& adapter : kAdapters) {
                 fs::remove(board.node(adapter.number));
                 if (adapter.number > 1) {
                     fs::remove(board.root() / "sys/bus/i2c/devices" /
                                ("i2c-" + std::to_string(adapter.number)));
                 }
             }
         }},
        {"no adapters at all", "0",
         "no such I²C adapter /dev/i2c-0 (No such file or directory); there is no I²C adapter "
         "at all: load the adapter's driver and i2c-dev (modprobe i2c-dev)",
         3,
         [](const FakeI2cBoard& board, ChildSpec&) {
             fs::remove_all(board.root());
             fs::create_directories(board.root());
         }},
        {"not an i2c-dev node", "/dev/null",
         "/dev/null is not an i2c-dev node (i2cdetect -l lists the adapters)"},
        {"neither form", "5",
         "i2c-5 'fake quick-only controller' offers neither plain I²C nor SMBus byte-data "
         "transfers, which the EEPROM needs (i2cdetect -F 5 lists what it offers)"},
        {"the PC's SMBus", "SMBus fake chipset adapter",
         on_pci("i2c-3 'SMBus fake chipset adapter'", "0000:00:1f.3")},
        {"a graphics card's display channel", "4,addr=0x50",
         on_pci("i2c-4 'fake display channel'", "0000:00:02.0")},
        {"a multiplexer's channel on the PC's SMBus", "9",
         on_pci("i2c-9 'i2c-3-mux (chan_id 0)'", "0000:00:1f.3")},
        // Where sysfs does not say where an adapter hangs, it may be the PC's own.
        {"a bridge whose place sysfs hides", "0",
         "i2c-0 'fake USB bridge' may be one of the PC's own buses (sysfs does not say where "
         "it hangs: /sys/bus/i2c/devices/i2c-0: No such file or directory), where the memory "
         "modules' SPD EEPROMs or a monitor's EDID sit at 0x50 to 0x57 and a write can leave "
         "the PC or the screen unusable; add ,force only if the switch is wired to it",
         3,
         [](const FakeI2cBoard& board, ChildSpec&) {
             fs::remove_all(board.root() / "sys" / "bus" / "i2c" / "devices");
         }},
        {"an address a driver holds", "3,addr=0x52,force",
         "address 0x52 on i2c-3 'SMBus fake chipset adapter' is held by the kernel driver "
         "'ee1004'; the tools never take it from a driver, not even with force",
         4},
        // A node of root's alone: never "join the group 'root'", but the udev rule.
        {"permission denied", "0",
         "permission denied: /dev/i2c-0 (root:root 0000) opens to no group that is safe to "
         "join; give it the group 'i2c' with a udev rule",
         3,
         [](const FakeI2cBoard& board, ChildSpec& child) {
             fs::permissions(board.node(0), fs::perms::none);
             ASSERT_TRUE(testing::run_as_ordinary_user(child, board.folder()))
                 << "a root run needs a user 'nobody'";
         }},
        {"no adapter", "", "malformed setting: no adapter named before the options" + usage},
        {"an address beyond the chip's", "0,addr=0x58",
         "malformed setting: addr= takes the chip's 7-bit address in hex, 0x50 to 0x57, not "
         "'0x58'" +
             usage},
        {"an address without 0x", "0,addr=50",
         "malformed setting: addr= takes the chip's 7-bit address in hex, 0x50 to 0x57, not "
         "'50'" +
             usage},
        {"the address twice", "0,addr=0x50,addr=0x51",
         "malformed setting: addr= given twice" + usage},
        {"force twice", "0,force,force", "malformed setting: force given twice" + usage},
        {"an unknown option", "0,speed=400k",
         "malformed setting: unknown option 'speed=400k'" + usage},
    };
}

TEST(I2cDev, RefusalsSayWhyInOneLineAndTouchNothing) {
    for (const Refusal& refusal : refusals()) {
        SCOPED_TRACE(refusal.name);
        const FakeI2cBoard board(kAdapters);
        const Bytes image = test_image();
        store(board.folder() / "97.dat", image);
        for (const char* tool : {ROMDUMP_PROGRAM, ROMBURN_PROGRAM}) {
            ChildSpec child = board.program(tool, refusal.setting);
            if (refusal.arrange) {
                refusal.arrange(board, child);
            }
            const ChildResult result = run_child(child);
            const std::string name = fs::path(tool).filename().string();
            EXPECT_EQ(result.status, refusal.status) << result.err;
            EXPECT_TRUE(result.err.starts_with(name + ": port i2c:" + refusal.setting + ": " +
                                               refusal.says))
                << result.err;
            EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "more than one line";
            EXPECT_EQ(result.out, "");
            EXPECT_FALSE(fs::exists(board.folder() / "temp.dat"));
            EXPECT_EQ(contents(board.folder() / "97.dat"), image);
        }
        for (const auto& run : testing::i2c_calls_by_run(board.record())) {
            EXPECT_EQ(transfers(run), std::vector<std::string>{});
        }
    }
}

// romdump --probe on an adapter, where the transfer itself says whether the address was
// acknowledged: no chip, a blank one, a configured one, one at another address than the
// setting's, and a second chip beside the first. Nothing is written, and the run's own
// address is set back after each other one is asked.
TEST(I2cDev, TheProbeTellsWhichAddressesAnswerAndWhatTheChipHolds) {
    const struct {
        const char* name;
        std::vector<unsigned> chips;
        Bytes cells; // of each chip
        int status;
        std::string lines;
    } cases[] = {
        {"configured",
         {0x50},
         test_image(),
         0,
         "addresses: 0x50 answers\nreads: two full reads agree\nchip: holds a configuration "
         "(55 99)\n"},
        {"blank", {0x50}, kSilentChip, 14, "chip: blank (128 x ff)"},
        {"no chip", {}, test_image(), 11, "addresses: none of 0x50 to 0x57 answers"},
        {"elsewhere", {0x51}, test_image(), 12, "addresses: 0x51 answers, not 0x50"},
        {"a second chip", {0x50, 0x52}, test_image(), 0, "addresses: 0x50, 0x52 answer\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeI2cBoard board({{0,
                                   "fake USB bridge",
                                   AdapterKind::PlainI2c,
                                   Parent::UsbBridge,
                                   c.chips,
                                   {},
                                   {},
                                   std::chrono::microseconds{5000}}});
        for (const unsigned address : c.chips) {
            store(board.cells(0, address), c.cells);
        }
        ChildSpec probe = board.program(ROMDUMP_PROGRAM, "0");
        probe.arguments = {"--probe"};
        const ChildResult probed = run_child(probe);
        EXPECT_EQ(probed.status, c.status) << probed.out << probed.err;
        EXPECT_NE(probed.out.find("port: i2c:0 opens\n"), std::string::npos) << probed.out;
        EXPECT_NE(probed.out.find(c.lines), std::string::npos) << probed.out;
        EXPECT_EQ(probed.out.find("lines:"), std::string::npos) << "the adapter clocks the bus";
        for (const unsigned address : c.chips) {
            EXPECT_EQ(contents(board.cells(0, address)), c.cells);
        }
        const auto calls = testing::i2c_calls_by_run(board.record());
        ASSERT_FALSE(calls.empty());
        std::vector<unsigned> slaves;
        for (const I2cCall& call : calls.front()) {
            if (call.call == "slave") {
                slaves.push_back(call.address);
            }
        }
        std::vector<unsigned> asked{0x50};
        for (unsigned address = 0x51; address <= 0x57; ++address) {
            asked.insert(asked.end(), {address, 0x50});
        }
        EXPECT_EQ(slaves, asked);
    }
}
} // namespace
} // namespace q7352
