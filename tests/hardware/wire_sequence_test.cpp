// SPDX-License-Identifier: GPL-2.0-or-later
// Whole runs of romdump and romburn on the fake ppdev driver, compared access by access
// with what the tools must put on the port's registers. The expected runs are built from
// the bus primitives as the wire protocol gives them, written down here on their own, so
// that a slip in the link or in a tool's use of it shows as a difference.
#include "link/delay_floor.h"
#include "testbed/hardware/call_record.h"
#include "testbed/hardware/fake_port.h"
#include "testbed/image_files.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace q7352 {
namespace {

namespace fs = std::filesystem;
using testing::Call;
using testing::ChildResult;
using testing::ChildSpec;
using testing::FakePort;

using testing::Bytes;
using testing::contents;
using testing::store;
using testing::test_image;

constexpr int kBusDelayCounts = 100;
constexpr int kWriteWaitCounts = 10000;
// Status bit 6 is SDA; low is the EEPROM's acknowledge.
constexpr unsigned kSdaStatusBit = 0x40;

// The primitives that do not depend on a byte: "d80" writes 0x80 to the data register,
// "c04" 0x04 to the control register, each followed by one busdelay; "r" reads the status
// register with no busdelay after it, "r+" with one.
const std::map<std::string, std::string> kPrimitives = {
    {"busstart", "d80 c04 d00 c00"},
    {"busrestart", "c04 d80 c04 d00 c00"},
    {"ackclock", "d80 c04 c00"},
    {"ackpoll", "d80 c04 r"}, // then c00 when acknowledged
    {"recvbyte", "c00 c04 r c00 c04 r c00 c04 r+ c00 c04 r+ c00 c04 r+ c00 c04 r+ "
                 "c00 c04 r+ c00 c04 r+"},
    {"masterack", "c00 d00 c00 c04 c00 d80"},
    {"busstop", "d00 c04 d80 c00 d00"},
    {"busidle", "d80 c04"},
};

// One access to a register: what the fake driver records for it, and the busy counts that
// must pass before the next access.
struct Access {
    std::string call; // wdata, wcontrol or rstatus
    unsigned value;   // the value written; a read's is the chip's answer, not compared
    int counts;
    std::size_t label; // the primitive it belongs to, for the report
};

bool same_access(const Access& expected, const Call& recorded) {
    return expected.call == recorded.name &&
           (expected.call == "rstatus" || expected.value == recorded.value);
}

// An expected run, built primitive by primitive. The writer's polls repeat for as long as
// the chip does not acknowledge, so the run under test tells how each poll was answered.
class ExpectedRun {
public:
    explicit ExpectedRun(const std::vector<Call>& recorded) : recorded_(recorded) {}

    void primitive(const std::string& name, const std::string& where = "") {
        labels_.push_back(where.empty() ? name : where + ": " + name);
        std::istringstream steps(kPrimitives.at(name));
        for (std::string step; steps >> step;) {
            if (step[0] == 'r') {
                accesses_.push_back({"rstatus", 0, step == "r+" ? kBusDelayCounts : 0, label()});
            } else {
                write(step[0] == 'd' ? "wdata" : "wcontrol",
                      std::stoul(step.substr(1), nullptr, 16));
            }
        }
    }

    // Fixed form: data 0x80 for a 1 bit, 0x00 for a 0 bit. Shifted form: the byte shifted
    // left by the bits already sent, cut to 8 bits.
    void sendbyte(std::uint8_t byte, bool shifted, const std::string& where) {
        labels_.push_back(where + ": sendbyte " + std::to_string(byte) +
                          (shifted ? " shifted" : " fixed"));
        for (int sent = 0; sent < 8; ++sent) {
            const unsigned rest = (byte << sent) & 0xFF;
            write("wdata", shifted ? rest : rest & 0x80);
            write("wcontrol", 0x04);
            write("wcontrol", 0x00);
        }
    }

    // True when the run under test read an acknowledge there, or no status at all: a run
    // that differs ends its polls, and the comparison shows where.
    bool ackpoll(const std::string& where) {
        primitive("ackpoll", where);
        ++polls_;
        const std::size_t read = accesses_.size() - 1;
        if (read < recorded_.size() && recorded_[read].name == "rstatus" &&
            (recorded_[read].value & kSdaStatusBit) != 0) {
            return false;
        }
        write("wcontrol", 0x00);
        return true;
    }

    void writewait() { accesses_.back().counts += kWriteWaitCounts; }

    const std::vector<Access>& accesses() const { return accesses_; }
    const std::string& label_of(const Access& access) const { return labels_[access.label]; }
    std::size_t polls() const { return polls_; }

private:
    std::size_t label() const { return labels_.size() - 1; }
    void write(const char* call, unsigned value) {
        accesses_.push_back({call, value, kBusDelayCounts, label()});
    }

    const std::vector<Call>& recorded_;
    std::vector<Access> accesses_;
    std::vector<std::string> labels_;
    std::size_t polls_ = 0;
};

// The calls of the one run in the record that reach the port's registers; the direction
// setting at the claim is the backend's, not the bus's.
std::vector<Call> register_accesses(const fs::path& record) {
    static const std::set<std::string> registers = {"wdata", "wcontrol", "rstatus", "rdata",
                                                    "rcontrol"};
    const auto runs = testing::calls_by_run(record);
    if (runs.empty()) {
        return {};
    }
    EXPECT_EQ(runs.size(), 1u) << "more than one process drove the port";
    std::vector<Call> accesses;
    for (const Call& call : runs.front()) {
        if (registers.contains(call.name)) {
            accesses.push_back(call);
        }
    }
    return accesses;
}

std::string describe(const std::string& call, unsigned value) {
    char text[32];
    std::snprintf(text, sizeof text, "%s 0x%02x", call.c_str(), value);
    return text;
}

// Every access as expected, in order, and every wait at least as long as its counts.
void expect_run(const std::vector<Call>& recorded, const ExpectedRun& expected) {
    const auto& accesses = expected.accesses();
    std::size_t k = 0;
    while (k < accesses.size() && k < recorded.size() && same_access(accesses[k], recorded[k])) {
        ++k;
    }
    if (k < accesses.size() || k < recorded.size()) {
        ADD_FAILURE() << "the run differs at access " << k << " of " << recorded.size() << " ("
                      << accesses.size() << " expected): expected "
                      << (k < accesses.size() ? describe(accesses[k].call, accesses[k].value) +
                                                    " in " + expected.label_of(accesses[k])
                                              : "the end")
                      << ", got "
                      << (k < recorded.size() ? describe(recorded[k].name, recorded[k].value)
                                              : "the end");
        return;
    }
    for (k = 0; k + 1 < accesses.size(); ++k) {
        const auto waited = recorded[k + 1].time - recorded[k].time;
        if (waited < accesses[k].counts * kCountFloor) {
            ADD_FAILURE() << "after access " << k << " in " << expected.label_of(accesses[k])
                          << " the port was left alone for " << waited.count() << " ns, less than "
                          << accesses[k].counts << " counts";
            return;
        }
    }
}

ExpectedRun romdump_run(const std::vector<Call>& recorded) {
    ExpectedRun run(recorded);
    run.primitive("busstart");
    run.sendbyte(0xA0, false, "device address, write");
    run.primitive("ackclock");
    run.sendbyte(0x00, false, "word address");
    run.primitive("ackclock");
    run.primitive("busrestart");
    run.sendbyte(0xA1, false, "device address, read");
    run.primitive("ackclock");
    // The 129th byte too is clocked in and acknowledged.
    for (int k = 0; k < 129; ++k) {
        const std::string where = "byte " + std::to_string(k);
        run.primitive("recvbyte", where);
        run.primitive("masterack", where);
    }
    run.primitive("busstop");
    run.primitive("busidle");
    return run;
}

ExpectedRun romburn_run(const Bytes& image, const std::vector<Call>& recorded) {
    ExpectedRun run(recorded);
    for (std::size_t cell = 0; cell < image.size(); ++cell) {
        const std::string where = "cell " + std::to_string(cell);
        do {
            run.primitive("busstart", where);
            run.sendbyte(0xA0, false, where + ", device address");
        } while (!run.ackpoll(where));
        run.sendbyte(static_cast<std::uint8_t>(cell), true, where + ", word address");
        run.primitive("ackclock", where);
        run.sendbyte(image[cell], true, where + ", data byte");
        run.primitive("ackclock", where);
        run.primitive("busstop", where);
        run.writewait();
    }
    run.primitive("busidle");
    return run;
}

const std::string kHeader =
    " #  data #  data #  data #  data #  data #  data #  data #  data #  data #  data\n";

using Arrange = std::function<void(const FakePort&, ChildSpec&)>;

enum class Burn {
    AcknowledgedAtOnce, // every cell: 90 port writes and one status read
    Polled,             // every cell after the first waits out the chip's write cycle
    FileOpenFailed,     // no port touched at all
};

struct BurnCase {
    const char* name;
    Arrange arrange; // the file, the chip and who runs the tool
    Burn outcome;
};

void remove_file(const FakePort& port, ChildSpec&) {
    fs::remove(port.folder() / "97.dat");
}

TEST(WholeRun, RomburnWritesEachCellAsOneByteWriteAfterPolling) {
    const Bytes image = test_image();
    const BurnCase cases[] = {
        {"a chip that has stored each byte before the write wait ends",
         [](const FakePort&, ChildSpec& child) {
             child.environment.emplace_back("FAKE_PPDEV_WRITE_CYCLE_US", "200");
         },
         Burn::AcknowledgedAtOnce},
        {"a chip that takes 5 ms to store a byte", nullptr, Burn::Polled},
        {"no 97.dat", remove_file, Burn::FileOpenFailed},
        {"97.dat a folder",
         [](const FakePort& port, ChildSpec& child) {
             remove_file(port, child);
             fs::create_directory(port.folder() / "97.dat");
         },
         Burn::FileOpenFailed},
        {"97.dat without read permission",
         [](const FakePort& port, ChildSpec& child) {
             fs::permissions(port.folder() / "97.dat", fs::perms::owner_write);
             ASSERT_TRUE(testing::run_as_ordinary_user(child, port.folder()))
                 << "a root run needs a user 'nobody'";
         },
         Burn::FileOpenFailed},
    };
    for (const BurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakePort port;
        store(port.folder() / "97.dat", image);
        ChildSpec child = port.program(ROMBURN_PROGRAM);
        if (c.arrange) {
            c.arrange(port, child);
        }

        const ChildResult result = testing::run_child(child);
        EXPECT_EQ(result.err, "");
        if (c.outcome == Burn::FileOpenFailed) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.out, "file open failed. \n");
            EXPECT_FALSE(fs::exists(port.record())) << "the port was opened";
            EXPECT_FALSE(fs::exists(port.cells()));
            continue;
        }
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.out.starts_with(kHeader)) << result.out;
        EXPECT_EQ(contents(port.cells()), image);
        const std::vector<Call> recorded = register_accesses(port.record());
        const ExpectedRun expected = romburn_run(image, recorded);
        expect_run(recorded, expected);
        if (c.outcome == Burn::AcknowledgedAtOnce) {
            EXPECT_EQ(expected.polls(), image.size());
            EXPECT_EQ(recorded.size(), image.size() * (90 + 1) + 2);
        } else {
            EXPECT_GT(expected.polls(), image.size()) << "no cell was polled twice";
        }
    }
}

struct DumpCase {
    const char* name;
    Arrange arrange;
    const char* after_table; // what follows the 128 entries
    bool stores;             // temp.dat gets the cells
};

TEST(WholeRun, RomdumpReadsAllCellsWithOneSequentialReadAcknowledgingEveryByte) {
    const Bytes image = test_image();
    const DumpCase cases[] = {
        {"temp.dat can be written", nullptr, "", true},
        // The bus run is the same whether the file can be stored or not.
        {"temp.dat a folder",
         [](const FakePort& port, ChildSpec&) { fs::create_directory(port.folder() / "temp.dat"); },
         "Open failed\n", false},
    };
    for (const DumpCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakePort port;
        store(port.cells(), image);
        ChildSpec child = port.program(ROMDUMP_PROGRAM);
        if (c.arrange) {
            c.arrange(port, child);
        }

        const ChildResult result = testing::run_child(child);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(result.out.starts_with(kHeader)) << result.out;
        EXPECT_EQ(result.out.size(), kHeader.size() + 128 * 8 + std::string(c.after_table).size());
        EXPECT_TRUE(result.out.ends_with(c.after_table)) << result.out;
        if (c.stores) {
            EXPECT_EQ(contents(port.folder() / "temp.dat"), image);
        }
        const std::vector<Call> recorded = register_accesses(port.record());
        expect_run(recorded, romdump_run(recorded));
    }
}

} // namespace
} // namespace q7352
