// SPDX-License-Identifier: GPL-2.0-or-later
// The tools on a real parallel port: the kernel's parport_pc and ppdev drivers, and direct
// I/O through ioperm and allowio. Runs in the test suite's guest machine (tests/guest/checks
// starts it there as root), whose port at 0x378 has nothing on its lines: every read gives
// ff and no byte is acknowledged.
#include "testbed/child_process.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <iterator>
#include <linux/capability.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace q7352 {
namespace {

namespace fs = std::filesystem;
using testing::ChildResult;
using testing::ChildSpec;
using testing::run_child;
using testing::RunningChild;
using testing::ScratchFolder;

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kDevice = "/dev/parport0";
constexpr const char* kPpdev = "ppdev:/dev/parport0";
constexpr const char* kDirect = "io:0x378";

// What romdump stores when no chip answers: the released line reads as 1 bits.
const Bytes kSilentChip(128, 0xFF);

Bytes contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

gid_t lp_group() {
    const group* entry = ::getgrnam("lp");
    return entry != nullptr ? entry->gr_gid : static_cast<gid_t>(-1);
}

enum class User {
    Root,
    LpMember, // nobody, with lp among the supplementary groups
    Outsider, // nobody, in no group but its own
};

// Hands the child to nobody, with the given supplementary groups, just before exec.
void run_as_nobody(ChildSpec& child, std::vector<gid_t> groups) {
    const auto nobody = testing::nobody();
    ASSERT_TRUE(nobody) << "the guest's root file system has no user 'nobody'";
    testing::run_as(child, *nobody, std::move(groups));
}

class RealPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tools of every user run in the folder and may leave temp.dat there.
        fs::permissions(folder_.path(), fs::perms::all);
        std::ofstream(folder_ / "97.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(kImage.data()),
                   static_cast<std::streamsize>(kImage.size()));
        fs::permissions(folder_ / "97.dat", fs::perms(0644));
        // As udev leaves it: group lp, read and write for the owner and the group only.
        struct stat device;
        ASSERT_EQ(::stat(kDevice, &device), 0) << kDevice << ": " << std::strerror(errno);
        ASSERT_TRUE(S_ISCHR(device.st_mode));
        ASSERT_EQ(device.st_gid, lp_group()) << kDevice << " does not belong to the group lp";
        ASSERT_EQ(device.st_mode & 07777, 0660u);
    }

    // The program run in the scratch folder on the given port, as the given user; another
    // user runs a copy, since the build tree may sit where only its owner can reach.
    ChildSpec program(const fs::path& path, const std::optional<std::string>& setting,
                      User user) const {
        ChildSpec child;
        child.program = path;
        child.folder = folder_.path();
        child.environment = {{"Q7352_PORT", setting},
                             {"XDG_STATE_HOME", (folder_.path() / "state").string()}};
        if (user != User::Root) {
            testing::run_reachable_copies(child, programs_.path());
            std::vector<gid_t> groups;
            if (user == User::LpMember) {
                groups.push_back(lp_group());
            }
            run_as_nobody(child, groups);
        }
        return child;
    }

    ChildResult run(const fs::path& path, const std::string& setting,
                    User user = User::Root) const {
        return run_child(program(path, setting, user));
    }

    // A reader that found no chip: 128 ff bytes, read and stored.
    void expect_silent_read(const ChildResult& result) const {
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(contents(folder_ / "temp.dat"), kSilentChip);
    }

    // A writer that found no chip: it gives up on the first cell after its bound.
    static void expect_unanswered_write(const ChildResult& result) {
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_EQ(result.err,
                  "romburn: the EEPROM did not acknowledge cell 0 (0x0) within 20 ms\n");
    }

    // A refusal to open the port: one line naming the port and the reason, no file touched;
    // status 3, or 4 for a port that is there but held.
    void expect_refused(const ChildResult& result, const std::string& tool,
                        const std::string& setting, const std::string& says, int status = 3) const {
        EXPECT_EQ(result.status, status) << result.err;
        EXPECT_TRUE(result.err.starts_with(tool + ": port " + setting + ": " + says)) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "more than one line";
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(fs::exists(folder_ / "temp.dat"));
        EXPECT_EQ(contents(folder_ / "97.dat"), kImage);
    }

    // What romburn is given to write; any image does, since no chip takes it.
    const Bytes kImage = Bytes(128, 0x5A);
    ScratchFolder folder_;
    ScratchFolder programs_; // the copies that another user runs
};

struct Opening {
    const char* name;
    User user;
    const char* setting;
    std::string refusal; // the start of the reason, empty when the port opens
};

void PrintTo(const Opening& opening, std::ostream* out) {
    *out << opening.name;
}

const Opening kOpenings[] = {
    {"RootOnPpdev", User::Root, kPpdev, ""},
    {"LpMemberOnPpdev", User::LpMember, kPpdev, ""},
    {"OutsiderOnPpdev", User::Outsider, kPpdev,
     "permission denied: join the group 'lp' that owns /dev/parport0 (adduser nobody lp, "
     "then log in again)"},
    {"RootOnAMissingDevice", User::Root, "ppdev:/dev/parport7",
     "no such parallel port device (No such file or directory): load the parport_pc and ppdev "
     "modules (modprobe -a parport_pc ppdev), then see ls /dev/parport*"},
    {"RootOnADeviceOfAnotherKind", User::Root, "ppdev:/dev/null",
     "not a ppdev parallel port (/dev/null is a character device 1:3)"},
    {"RootByDirectIo", User::Root, kDirect, ""},
    {"OutsiderByDirectIo", User::Outsider, kDirect,
     "no access to I/O ports 0x378-0x37a (Operation not permitted): start the tool through "
     "allowio (allowio romdump 0x378) or as root, or use Q7352_PORT=ppdev:/dev/parportN"},
};

class OpeningTest : public RealPortTest, public ::testing::WithParamInterface<Opening> {};

TEST_P(OpeningTest, ReaderAndWriterOpenThePortOrSayWhyNot) {
    const Opening& opening = GetParam();
    const std::set<std::string> before = names_in(folder_.path());
    const ChildResult burned = run(ROMBURN_PROGRAM, opening.setting, opening.user);
    if (opening.refusal.empty()) {
        expect_unanswered_write(burned);
    } else {
        expect_refused(burned, "romburn", opening.setting, opening.refusal);
    }
    EXPECT_EQ(names_in(folder_.path()), before) << "romburn wrote a file";

    const ChildResult dumped = run(ROMDUMP_PROGRAM, opening.setting, opening.user);
    if (opening.refusal.empty()) {
        expect_silent_read(dumped);
    } else {
        expect_refused(dumped, "romdump", opening.setting, opening.refusal);
    }
}

INSTANTIATE_TEST_SUITE_P(Users, OpeningTest, ::testing::ValuesIn(kOpenings),
                         [](const auto& info) { return std::string(info.param.name); });

// vlanctl holds the base's lock from its start to its end and hands it down to each tool,
// through allowio: the reader takes it over and reads the port (no chip answers), where a
// lock that did not reach it would have had it refused as in use.
TEST_F(RealPortTest, VlanctlHandsTheBasesLockDownThroughAllowio) {
    ChildSpec child = program(VLANCTL_PROGRAM, std::nullopt, User::Root);
    child.arguments = {"--tries", "1", "--port", kDirect, "show"};
    child.environment.emplace_back("TMPDIR", folder_.path().string());
    const ChildResult shown = run_child(child);
    EXPECT_EQ(shown.status, 3) << shown.err;
    EXPECT_NE(shown.err.find("the switch did not answer"), std::string::npos) << shown.err;
}

TEST_F(RealPortTest, BusyWhileAnotherProgramHoldsThePortAndFreeOnceItLetsGo) {
    const ChildSpec holder_spec = program(PORT_HOLDER_PROGRAM, kPpdev, User::Root);
    RunningChild holder(holder_spec);
    ASSERT_EQ(holder.read_line(), "held");

    // Another run of a tool holds the lock of the device itself before it claims the port.
    const std::string busy =
        "in use by another run of a tool, which holds /run/lock/q7352-char-99-0.lock";
    expect_refused(run(ROMBURN_PROGRAM, kPpdev), "romburn", kPpdev, busy, 4);
    expect_refused(run(ROMDUMP_PROGRAM, kPpdev), "romdump", kPpdev, busy, 4);

    const ChildResult let_go = holder.finish();
    ASSERT_EQ(let_go.status, 0) << let_go.err;
    expect_unanswered_write(run(ROMBURN_PROGRAM, kPpdev));
    expect_silent_read(run(ROMDUMP_PROGRAM, kPpdev));
}

// Direct I/O has no driver to keep two runs apart: the base's lock does, on a kernel that
// grants the ports, and lets go with its holder.
TEST_F(RealPortTest, ASecondDirectIoRunOnTheBaseIsBusyWhileTheFirstHoldsIt) {
    const ChildSpec holder_spec = program(PORT_HOLDER_PROGRAM, kDirect, User::Root);
    RunningChild holder(holder_spec);
    ASSERT_EQ(holder.read_line(), "held");

    const ChildResult second = run_child(holder_spec);
    EXPECT_EQ(second.status, 4) << second.err;
    EXPECT_EQ(second.err, "port_holder: port io:0x378: in use by another run of a tool, which "
                          "holds /run/lock/q7352-io-0x378.lock\n");

    const ChildResult let_go = holder.finish();
    ASSERT_EQ(let_go.status, 0) << let_go.err;
    expect_silent_read(run(ROMDUMP_PROGRAM, kDirect));
}

// The printer driver, loaded for as long as it lives.
class PrinterDriver {
public:
    PrinterDriver() {
        const int fd = ::open(PRINTER_DRIVER_MODULE, O_RDONLY | O_CLOEXEC);
        loaded_ = fd >= 0 && ::syscall(SYS_finit_module, fd, "", 0) == 0;
        error_ = errno;
        if (fd >= 0) {
            ::close(fd);
        }
    }
    ~PrinterDriver() { unload(); }
    PrinterDriver(const PrinterDriver&) = delete;
    PrinterDriver& operator=(const PrinterDriver&) = delete;

    bool loaded() const { return loaded_; }
    int error() const { return error_; }

    // What modprobe -r lp does.
    bool unload() {
        if (loaded_ && ::syscall(SYS_delete_module, "lp", O_NONBLOCK) == 0) {
            loaded_ = false;
        }
        return !loaded_;
    }

private:
    bool loaded_ = false;
    int error_ = 0;
};

TEST_F(RealPortTest, ThePrinterDriverHoldsThePortUntilItIsUnloaded) {
    PrinterDriver lp;
    ASSERT_TRUE(lp.loaded()) << PRINTER_DRIVER_MODULE << ": " << std::strerror(lp.error());
    const std::string busy = "busy: another program or driver holds the port";
    expect_refused(run(ROMDUMP_PROGRAM, kPpdev), "romdump", kPpdev, busy, 4);

    ASSERT_TRUE(lp.unload()) << std::strerror(errno);
    expect_silent_read(run(ROMDUMP_PROGRAM, kPpdev));
}

// The set-up that the README gives: allowio holding cap_sys_rawio as a file capability,
// started by a user who may not reach the ports alone, with the tool in the current folder.
TEST_F(RealPortTest, AllowioWithTheFileCapabilityLetsNobodyReadThePort) {
    const fs::path allowio = folder_ / "allowio";
    fs::copy_file(ALLOWIO_PROGRAM, allowio);
    fs::permissions(allowio, fs::perms(0755));
    vfs_cap_data capability{};
    capability.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    capability.data[0].permitted = 1u << CAP_SYS_RAWIO;
    ASSERT_EQ(::setxattr(allowio.c_str(), "security.capability", &capability, sizeof capability, 0),
              0)
        << std::strerror(errno);
    fs::copy_file(ROMDUMP_PROGRAM, folder_ / "romdump");
    fs::permissions(folder_ / "romdump", fs::perms(0755));

    ChildSpec child;
    child.program = allowio;
    child.arguments = {"romdump", "0x378"};
    child.folder = folder_.path();
    child.environment = {{"Q7352_PORT", "io:0x378"}};
    run_as_nobody(child, {});
    expect_silent_read(run_child(child));
}

} // namespace
} // namespace q7352
