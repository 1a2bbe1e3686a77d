// The direct I/O backend where it may not touch the port: it must find that out and say
// what to do, never crash. No test here reaches a real port: every read is made by a
// process that holds no access, so the processor refuses it before it leaves the CPU.
#include "link/io_port.h"
#include "tests/support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>

namespace q7352 {
namespace {

using testing::ChildResult;
using testing::ChildSpec;
using testing::run_child;
using testing::ScratchFolder;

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
    ChildSpec child;
    child.program = PORT_HOLDER_PROGRAM;
    child.folder = folder.path();
    child.environment = {{"Q7352_PORT", "io:0x378"}};
    // Even when this test runs as root, the tool gets no right to ask for ports, and no
    // access is passed on to it.
    child.before_exec = [] {
        ::prctl(PR_CAPBSET_DROP, CAP_SYS_RAWIO, 0, 0, 0);
        ::ioperm(0x378, 3, 0);
        ::iopl(0);
    };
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

} // namespace
} // namespace q7352

#endif
