// SPDX-License-Identifier: GPL-2.0-or-later
// The direct I/O backend where it may not touch the port: it must find that out and say
// what to do, never crash; and its claim on the port, a lock for the base. No test here
// reaches a real port: every read is made by a process that holds no access, so the
// processor refuses it before it leaves the CPU, and a port that the fake ioperm grants is
// only held, never read or written.
#include "link/io_port.h"
#include "testbed/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>

namespace q7352 {
namespace {

namespace fs = std::filesystem;
using testing::ChildResult;
using testing::ChildSpec;
using testing::run_child;
using testing::RunningChild;
using testing::ScratchFolder;

// port_holder on io:BASE in a folder whose locks/ stands for /run/lock (open to all and
// sticky, as that is), with no right to ask for ports and no access passed on to it, even
// when this test runs as root. With granted, ioperm answers as if the ports were granted.
ChildSpec holder(const ScratchFolder& folder, const std::string& base, bool granted) {
    const fs::path locks = folder / "locks";
    fs::create_directory(locks);
    fs::permissions(locks, fs::perms::all | fs::perms::sticky_bit);
    ChildSpec child;
    child.program = PORT_HOLDER_PROGRAM;
    child.folder = folder.path();
    child.environment = {
        {"Q7352_PORT", "io:" + base},
        {"LD_PRELOAD", FAKE_IO_PRELOAD},
        {"FAKE_IO_LOCKS", locks.string()},
        {"FAKE_IO_GRANT", granted ? std::optional<std::string>("1") : std::nullopt}};
    child.before_exec = [] {
        ::prctl(PR_CAPBSET_DROP, CAP_SYS_RAWIO, 0, 0, 0);
        ::ioperm(0x378, 3, 0);
        ::iopl(0);
    };
    return child;
}

TEST(IoPort, ProbeOfAPortNotGrantedAnswersNoAndLeavesTheFaultHandlerAsItWas) {
    // Whatever access this process may have inherited is given up first.
    ::ioperm(0x378, 3, 0);
    ::iopl(0);
    struct sigaction before {};
    before.sa_handler = [](int) { std::abort(); };
    before.sa_flags = SA_RESETHAND;
    struct sigaction saved {};
    ASSERT_EQ(::sigaction(SIGSEGV, &before, &saved), 0);
    ::sigaction(SIGSEGV, nullptr, &before);

    EXPECT_FALSE(io_access_granted(0x378));
    EXPECT_FALSE(io_access_granted(0x378)) << "a second probe must be guarded as well";

    struct sigaction after {};
    ::sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    EXPECT_EQ(after.sa_flags, before.sa_flags);
    ::sigaction(SIGSEGV, &saved, nullptr);
}

TEST(IoPort, ToolWithoutAccessSaysWhatToDo) {
    ScratchFolder folder;
    const ChildSpec child = holder(folder, "0x378", false);
    const bool kernel_has_ioperm = ::ioperm(0x378, 3, 0) == 0 || errno != ENOSYS;

    const ChildResult result = run_child(child);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "") << "the port was opened";
    EXPECT_TRUE(result.err.starts_with("port_holder: port io:0x378: no access to I/O ports "
                                       "0x378-0x37a"))
        << result.err;
    EXPECT_NE(result.err.find(kernel_has_ioperm ? "allowio romdump 0x378" : "no direct port I/O"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("Q7352_PORT=ppdev:/dev/parportN"), std::string::npos);
}

// A window closed during a write and a new window reading would have two tools bit-bang the
// same lines: the second run on a base finds it busy until the first has ended, and a run
// on another base is not held up.
TEST(IoPort, TwoRunsOnOneBaseNeverDriveItTogether) {
    ScratchFolder folder;
    RunningChild first(holder(folder, "0x378", true));
    ASSERT_EQ(first.read_line(), "held");

    const ChildResult second = run_child(holder(folder, "0x378", true));
    EXPECT_EQ(second.status, 4) << "a port in use is busy";
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "port_holder: port io:0x378: in use by another run of a tool, which "
                          "holds /run/lock/q7352-io-0x378.lock\n");
    EXPECT_EQ(run_child(holder(folder, "0x278", true)).out, "held\n") << "another base";

    const ChildResult ended = first.finish();
    EXPECT_EQ(ended.status, 0) << ended.err;
    const ChildResult after = run_child(holder(folder, "0x378", true));
    EXPECT_EQ(after.out, "held\n") << "the lock outlived its run: " << after.err;
}

// No base but a parallel port's is driven unless forced: io:0x70, the CMOS clock's index
// and the NMI mask, is refused before its lock is taken or a port asked for.
TEST(IoPort, ABaseThatIsNoParallelPortsIsRefusedUnlessForced) {
    ScratchFolder folder;
    const ChildResult refused = run_child(holder(folder, "0x70", true));
    EXPECT_EQ(refused.status, 3) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(refused.err.starts_with(
        "port_holder: port io:0x70: 0x70 is not a parallel port's base: /proc/ioports lists "))
        << refused.err;
    EXPECT_NE(refused.err.find("; add ,force only if the switch's cable is on a port at that "
                               "base\n"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(folder / "locks" / "q7352-io-0x70.lock"));

    const ChildResult forced = run_child(holder(folder, "0x70,force", true));
    EXPECT_EQ(forced.out, "held\n") << forced.err;
    EXPECT_EQ(run_child(holder(folder, "0x70,forced", true)).err,
              "port_holder: port io:0x70,forced: unknown option \"forced\"; the one option of "
              "io: is force\n");
}

// The lock folder is open to every user, so anyone can plant something at the lock's name
// first. Nothing is followed, created or written through it, and the run is refused as a
// port that cannot be opened, not a busy one.
TEST(IoPort, ALockThatIsNoLockFileIsRefusedAndWhatItLeadsToIsLeftAlone) {
    ScratchFolder folder;
    const ChildSpec child = holder(folder, "0x378", true);
    const fs::path lock = folder / "locks" / "q7352-io-0x378.lock";
    const fs::path victim = folder / "victim.txt";
    const fs::path unmade = folder / "unmade.txt";
    const struct {
        const char* name;
        std::function<void()> plant;
        const char* reason;
    } planted[] = {
        {"link to a file", [&] { fs::create_symlink(victim, lock); }, "is a symbolic link"},
        {"link to no file yet", [&] { fs::create_symlink(unmade, lock); }, "is a symbolic link"},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0); }, "not an ordinary file"},
        {"folder", [&] { fs::create_directory(lock); }, "not an ordinary file"},
    };
    for (const auto& p : planted) {
        SCOPED_TRACE(p.name);
        fs::remove(lock);
        std::ofstream(victim, std::ios::trunc) << "kept\n";
        p.plant();
        const ChildResult run = run_child(child);
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(
            run.err.starts_with("port_holder: port io:0x378: /run/lock/q7352-io-0x378.lock"))
            << run.err;
        EXPECT_NE(run.err.find(p.reason), std::string::npos) << run.err;
        std::ifstream in(victim);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept\n");
        EXPECT_FALSE(fs::exists(fs::symlink_status(unmade)));
    }
}

// The lock file that one user's run leaves serves the runs of every other user, whatever
// umask the first run had; one that another user made unreadable is refused with a line
// that names it.
TEST(IoPort, OneLockFileServesEveryUser) {
    ScratchFolder folder;
    const fs::path lock = folder / "locks" / "q7352-io-0x378.lock";
    ChildSpec first = holder(folder, "0x378", true);
    first.before_exec = [then = first.before_exec] {
        ::umask(077);
        then();
    };
    ASSERT_EQ(run_child(first).out, "held\n");
    EXPECT_EQ(fs::status(lock).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);

    ChildSpec other = holder(folder, "0x378", true);
    ASSERT_TRUE(testing::run_as_ordinary_user(other, folder.path()))
        << "a root run needs a user 'nobody'";
    const ChildResult shared = run_child(other);
    EXPECT_EQ(shared.out, "held\n") << shared.err;

    fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write);
    const ChildResult closed = run_child(other);
    EXPECT_EQ(closed.status, 3);
    EXPECT_EQ(closed.err, "port_holder: port io:0x378: cannot open the lock "
                          "/run/lock/q7352-io-0x378.lock: Permission denied; its owner or root "
                          "may remove it\n");
}

} // namespace
} // namespace q7352

#endif
