// SPDX-License-Identifier: GPL-2.0-or-later
#include "testbed/child_process.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <linux/capability.h>
#include <map>
#include <sstream>
#include <sys/io.h>
#include <sys/prctl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace q7352 {
namespace {

namespace fs = std::filesystem;
using testing::ChildResult;
using testing::ChildSpec;
using testing::run_child;
using testing::ScratchFolder;

// The tool's name in the scratch folder; the program behind it only reports its identity.
constexpr const char* kTool = "romdump";

// Turns lines of the form "Name:<blanks>value" into a map, for /proc/self/status as well as for
// the output of the identity report, which uses the same form. Tabs inside a value stay, so
// "Uid:\t0\t0\t0\t0" gives "0\t0\t0\t0". Of two lines with one name, the later wins.
std::map<std::string, std::string> status_fields(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Only the first colon separates name from value: "Q7352_PORT:\tio:0x378" must give the
        // value "io:0x378", with its own colon kept.
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        // For a line with nothing but blanks after the colon the search finds nothing, and substr
        // would throw on npos; such a field gets an empty value instead.
        const auto value = line.find_first_not_of(" \t", colon + 1);
        fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
    return fields;
}

// Whether allowio, started by this test, could be granted ports: it needs CAP_SYS_RAWIO and
// a kernel with ioperm. Taking away access this process never had asks for neither and
// touches no port.
bool can_grant_ports() {
    std::ifstream status("/proc/self/status");
    const std::string text{std::istreambuf_iterator<char>(status),
                           std::istreambuf_iterator<char>()};
    // The kernel writes CapEff in hexadecimal without a prefix, hence base 16. Were the line
    // absent, the lookup would yield an empty string and stoull would throw, which fails the test
    // rather than skipping it.
    const std::uint64_t effective = std::stoull(status_fields(text)["CapEff"], nullptr, 16);
    // The capability is tested first, so a process without it never makes the ioperm call. The
    // last argument 0 turns access off; the call then fails only where the kernel does not offer
    // ioperm for these ports.
    return ((effective >> CAP_SYS_RAWIO) & 1) && ::ioperm(0x378, 3, 0) == 0;
}

// How allowio got the right to grant ports.
enum class Launch {
    // Needs no privileged copy: the child keeps the user and group of the test.
    Direct,         // started by this test's own user
    SetuidRoot,     // a set-user-id root copy, started by nobody
    FileCapability, // a copy with cap_sys_rawio+ep, started by nobody
};

// Writes the attribute that the kernel reads at exec to give a program file capabilities, which
// takes root here. The ASSERT returns from this helper only, so a failure is recorded but the
// caller goes on.
void give_raw_io_capability(const fs::path& program) {
    vfs_cap_data data{};
    // Without the effective flag the program would start with the capability permitted but not in
    // effect, and would have to raise it itself.
    data.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    // Each element of data holds 32 capabilities. CAP_SYS_RAWIO is number 17, so it belongs in the
    // first element, as 1 << 17 = 0x20000.
    data.data[0].permitted = 1u << CAP_SYS_RAWIO;
    ASSERT_EQ(::setxattr(program.c_str(), "security.capability", &data, sizeof data, 0), 0)
        << std::strerror(errno);
}

// Holds the scratch folder and the helpers that the refusal tests and, through AllowioStart, the
// parameterized starts have in common.
class AllowioTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The identity report goes under the tool's name, so any output on stdout proves that
        // allowio really started the tool.
        fs::copy_file(IDENTITY_REPORT_PROGRAM, folder_ / kTool);
        std::ofstream(folder_ / "notes.txt") << "not a program\n";
        fs::permissions(folder_ / "notes.txt", fs::perms(0644));
        fs::create_directory(folder_ / "folder");
        // Both link targets are relative and so resolve inside the scratch folder: "linked" leads
        // to the tool, "dangling" to a name that is not there.
        fs::create_symlink(kTool, folder_ / "linked");
        fs::create_symlink("gone", folder_ / "dangling");
        // The file exists and has its execute bits, yet exec fails because the interpreter named
        // in its first line is missing. That error must be told apart from a missing program.
        std::ofstream(folder_ / "script") << "#!/nowhere/interpreter\n";
        fs::permissions(folder_ / "script", fs::perms(0755));
    }

    // The child starts in the scratch folder, where the bare tool names of the cases are found.
    // Q7352_PORT is set explicitly to none, so that a value in the environment of whoever runs the
    // tests cannot change the outcome.
    ChildSpec allowio(std::vector<std::string> arguments) const {
        ChildSpec child;
        child.program = ALLOWIO_PROGRAM;
        child.arguments = std::move(arguments);
        child.folder = folder_.path();
        child.environment = {{"Q7352_PORT", std::nullopt}};
        return child;
    }

    // Makes the child start a privileged copy of allowio as nobody; needs root.
    void launch_privileged(ChildSpec& child, Launch launch, const testing::Identity& nobody) const {
        const bool setuid = launch == Launch::SetuidRoot;
        const fs::path copy = folder_ / (setuid ? "allowio-setuid" : "allowio-capable");
        // A test may start several children from one copy, and copy_file fails when its
        // destination exists, so the copy is prepared only the first time.
        if (!fs::exists(copy)) {
            fs::copy_file(ALLOWIO_PROGRAM, copy);
            // The child runs as nobody, who must be able to search the folder to reach the copy
            // and the tool beside it.
            fs::permissions(folder_.path(), fs::perms(0755));
            // The set-user-id bit gives the rights of the file's owner, which is root because a
            // root test made the copy.
            fs::permissions(copy, fs::perms(setuid ? 04755 : 0755));
            if (!setuid) {
                give_raw_io_capability(copy);
            }
        }
        // Overrides the program that allowio() chose, so this must come after that call;
        // arguments, folder and environment stay as they were.
        child.program = copy;
        testing::run_as(child, nobody);
    }

    // Checks what all refusals share. The empty stdout is the evidence that no tool ran, since the
    // identity report always prints something; says need only occur somewhere in the message.
    static void expect_refused(const ChildResult& result, int status, const std::string& says) {
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(result.out, "") << "the tool ran";
        EXPECT_TRUE(result.err.starts_with("allowio: ")) << result.err;
        EXPECT_NE(result.err.find(says), std::string::npos) << result.err;
        // On an empty string size() - 1 wraps round to npos, which is also what find returns, and
        // the check below would pass. It must therefore not be reached with empty output.
        ASSERT_FALSE(result.err.empty());
        // The first newline has to be the last character, which rules out both a second line and a
        // line left unfinished.
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "more than one line";
    }

    ScratchFolder folder_;
};

struct Refusal {
    std::vector<std::string> arguments;
    int status;
    std::string says;
    // Q7352_PORT; none asks for a grant at PORT, as io:PORT
    std::optional<std::optional<std::string>> setting = std::nullopt;
};

TEST_F(AllowioTest, RefusesBadUseAndRunsNothing) {
    const Refusal cases[] = {
        {{}, 125, "usage"},
        {{kTool}, 125, "usage"},
        {{"", "0x378"}, 125, "bare name"},
        {{".", "0x378"}, 125, "bare name"},
        {{"..", "0x378"}, 125, "bare name"},
        {{std::string("./") + kTool, "0x378"}, 125, "bare name"},
        {{"/bin/true", "0x378"}, 125, "bare name"},
        {{"romburn", "0x378"}, 127, "no program 'romburn'"},
        {{"dangling", "0x378"}, 127, "no program 'dangling'"},
        {{"folder", "0x378"}, 126, "not a regular file"},
        {{"notes.txt", "0x378"}, 126, "not executable"},
        // There, executable, but what should run it is not.
        {{"script", "0x378"}, 126, "cannot run ./script: its interpreter", "sim:cells.bin"},
        {{kTool, ""}, 125, "bad port ''"},
        {{kTool, "0x"}, 125, "bad port"},
        {{kTool, "x378"}, 125, "bad port"},
        {{kTool, "-1"}, 125, "bad port"},
        {{kTool, "+888"}, 125, "bad port"},
        {{kTool, " 888"}, 125, "bad port"},
        {{kTool, "0x378 "}, 125, "bad port"},
        {{kTool, "0x37g"}, 125, "bad port"},
        {{kTool, "1e3"}, 125, "bad port"},
        // Ports of other devices, and a port inside a parallel port's range but not its base.
        {{kTool, "0xCF8"}, 125, "port 0xcf8 is not a parallel port: allowio grants only "},
        {{kTool, "0x70"}, 125, "port 0x70 is not a parallel port"},
        {{kTool, "0"}, 125, "port 0x0 is not a parallel port", "io:0x0"},
        {{kTool, "0xFFFD"}, 125, "port 0xfffd is not a parallel port"},
        {{kTool, "0x379"}, 125, "port 0x379 is not a parallel port"},
        {{kTool, "0xCF8"}, 125, "port 0xcf8 is not a parallel port", "io:0xcf8"},
        // The base to grant is the setting's, which the tool drives.
        {{kTool, "888"}, 125, "Q7352_PORT=io:0x278 names the port at 0x278, not 0x378", "io:0x278"},
        {{kTool, "0x378"}, 125, "Q7352_PORT=io:888 names no base: use io:0xBASE", "io:888"},
        {{kTool, "0x378"}, 125, "Q7352_PORT=io: names no base", "io:"},
        {{kTool, "0xFFFE"}, 125, "bad port"},
        {{kTool, "65534"}, 125, "bad port"},
        {{kTool, "0x100000000378"}, 125, "bad port"},
        {{kTool, "99999999999999999999"}, 125, "bad port"},
    };
    for (const auto& refusal : cases) {
        SCOPED_TRACE(::testing::PrintToString(refusal.arguments));
        ChildSpec child = allowio(refusal.arguments);
        const std::string port = refusal.arguments.size() > 1 ? refusal.arguments[1] : "";
        child.environment = {{"Q7352_PORT", refusal.setting.value_or("io:" + port)}};
        expect_refused(run_child(child), refusal.status, refusal.says);
    }
}

// What follows the port is the tool's own: romdump --probe goes through allowio as well.
TEST_F(AllowioTest, PassesTheArgumentsAfterThePortToTheTool) {
    ChildSpec child = allowio({kTool, "0x378", "--probe", "--json"});
    child.environment = {{"Q7352_PORT", "sim:cells.bin"}};
    const ChildResult result = run_child(child);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(status_fields(result.out)["Arguments"], "--probe --json");
}

TEST_F(AllowioTest, RefusesWhenTheKernelDeniesThePorts) {
    ChildSpec child = allowio({kTool, "0x378"});
    child.environment = {{"Q7352_PORT", "io:0x378"}};
    // Whatever this test runs as, allowio must start without the right to raw I/O.
    child.before_exec = [] { ::prctl(PR_CAPBSET_DROP, CAP_SYS_RAWIO, 0, 0, 0); };
    expect_refused(run_child(child), 125, "access to I/O ports 0x378-0x37a refused");
}

TEST_F(AllowioTest, CapableAllowioRefusesPortsOutsideAParallelPort) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to hand a privileged copy of allowio to 'nobody'";
    }
    const auto nobody = testing::nobody();
    ASSERT_TRUE(nobody) << "a root run needs a user 'nobody'";
    // The PCI configuration ports and the CMOS, which a user's own tool must never reach.
    for (const Launch launch : {Launch::SetuidRoot, Launch::FileCapability}) {
        for (const char* port : {"0xCF8", "0x70"}) {
            SCOPED_TRACE(std::string(launch == Launch::SetuidRoot ? "set-user-id root, "
                                                                  : "file capability, ") +
                         port);
            ChildSpec child = allowio({kTool, port});
            child.environment = {{"Q7352_PORT", std::string("io:") + port}};
            launch_privileged(child, launch, *nobody);
            expect_refused(run_child(child), 125, "is not a parallel port: allowio grants only");
        }
    }
}

// The variables that decide a language, none of them set but the case's.
std::vector<std::pair<std::string, std::optional<std::string>>>
language_environment(std::vector<std::pair<std::string, std::optional<std::string>>> set) {
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    for (const char* name : {"Q7352_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        environment.emplace_back(name, std::nullopt);
    }
    environment.insert(environment.end(), set.begin(), set.end());
    return environment;
}

// allowio says its refusals in the reader's language and hands the language down to the tool,
// whose own lines then come in it too.
TEST_F(AllowioTest, SpeaksTheReadersLanguageAndHandsItToTheTool) {
    const struct {
        const char* lang;
        const char* refusal;
        const char* handed_down;
    } languages[] = {
        {"zh_CN.UTF-8", "allowio：当前文件夹中的 'folder' 不是普通文件\n", "zh"},
        {"C", "allowio: 'folder' in the current folder is not a regular file\n", "en"},
    };
    for (const auto& language : languages) {
        SCOPED_TRACE(language.lang);
        ChildSpec refused = allowio({"folder", "0x378"});
        refused.environment = language_environment({{"LANG", language.lang}});
        EXPECT_EQ(run_child(refused).err, language.refusal);

        ChildSpec started = allowio({kTool, "0x378"});
        started.environment = language_environment({{"LANG", language.lang}});
        started.environment.emplace_back("Q7352_PORT", "sim:cells.bin");
        const ChildResult result = run_child(started);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(status_fields(result.out)["Q7352_LANG"], language.handed_down);
    }
}

// The language only picks one of the two catalogues of the program's own folder, or of the
// system's: a LANGUAGE that climbs out of it to a catalogue of the user's, which gettext would
// follow, is not followed, by a privileged allowio neither.
TEST_F(AllowioTest, NoVariableLeadsItToAnotherCatalogue) {
    fs::create_directories(folder_ / "planted" / "LC_MESSAGES");
    fs::copy_file(PLANTED_CATALOGUE, folder_ / "planted" / "LC_MESSAGES" / "q7352.mo");
    std::string climbing;
    for (int level = 0; level < 32; ++level) {
        climbing += "../";
    }
    climbing += (folder_ / "planted").relative_path().string();
    std::vector<Launch> launches{Launch::Direct};
    if (::geteuid() == 0 && testing::nobody()) {
        launches.push_back(Launch::FileCapability);
    }
    for (const Launch launch : launches) {
        SCOPED_TRACE(launch == Launch::Direct ? "direct" : "file capability");
        ChildSpec child = allowio({"folder", "0x378"});
        child.environment = language_environment({{"LANGUAGE", climbing + ":en"},
                                                  {"LC_ALL", "en_US.UTF-8"},
                                                  {"LOCPATH", folder_.path().string()}});
        if (launch != Launch::Direct) {
            launch_privileged(child, launch, *testing::nobody());
        }
        EXPECT_EQ(run_child(child).err,
                  "allowio: 'folder' in the current folder is not a regular file\n");
    }
}

// One start that must succeed, and what the tool must then find in its environment. PrintTo and
// case_name use name for display, so it has to stay unique once its punctuation is dropped.
struct Start {
    const char* name;
    Launch launch;
    std::optional<std::string> setting; // Q7352_PORT as the tool would get it
    std::string port;
    std::string passed_on; // Q7352_PORT as the tool gets it
    bool grants;           // allowio grants ports
    const char* tool = kTool;
};

// Gives each case its name in the test list.
void PrintTo(const Start& start, std::ostream* out) {
    *out << start.name;
}

const Start kStarts[] = {
    {"gpio backend", Launch::Direct, "gpio:/dev/gpiochip0,scl=1,sda=2,sdain=3", "0x378",
     "gpio:/dev/gpiochip0,scl=1,sda=2,sdain=3", false},
    {"sim backend", Launch::Direct, "sim:cells.bin,twr=5", "0x378", "sim:cells.bin,twr=5", false},
    {"tool is a link", Launch::Direct, "sim:cells.bin", "0x378", "sim:cells.bin", false, "linked"},
    {"ppdev backend", Launch::Direct, "ppdev:/dev/parport7", "0x378", "ppdev:/dev/parport7", false},
    {"i2c backend", Launch::Direct, "i2c:SMBus stub driver,addr=0x51", "0x378",
     "i2c:SMBus stub driver,addr=0x51", false},
    {"file capability, i2c", Launch::FileCapability, "i2c:/dev/i2c-1,force", "0x378",
     "i2c:/dev/i2c-1,force", false},
    // The tools' default, which needs no grant, spelled out for the tool: it never takes
    // a remembered port that allowio did not decide on.
    {"unset setting", Launch::Direct, std::nullopt, "0x378", "ppdev:/dev/parport0", false},
    {"empty setting", Launch::Direct, "", "0x378", "ppdev:/dev/parport0", false},
    {"set-user-id root, unset", Launch::SetuidRoot, std::nullopt, "0x378", "ppdev:/dev/parport0",
     false},
    {"io setting", Launch::Direct, "io:0x378", "888", "io:0x378", true},
    {"set-user-id root", Launch::SetuidRoot, "io:0X378", "0x378", "io:0X378", true},
    {"set-user-id root, sim", Launch::SetuidRoot, "sim:x", "0x378", "sim:x", false},
    {"file capability", Launch::FileCapability, "io:0x378", "0x378", "io:0x378", true},
    // Granting nothing, it leaves the base alone: the window always asks for 0x378.
    {"file capability, ppdev", Launch::FileCapability, "ppdev:/dev/parport1", "0xd010",
     "ppdev:/dev/parport1", false},
};

// Adds the Start parameter to the fixture, keeping its folder and helpers.
class AllowioStart : public AllowioTest, public ::testing::WithParamInterface<Start> {};

// However allowio got its right, the tool must run as the user who started allowio and hold no
// capability. That goes for a direct start by root too: the ids stay 0, but the capability sets
// must be empty.
TEST_P(AllowioStart, StartsTheToolWithNoPrivilegeLeft) {
    const Start& start = GetParam();
    const bool as_nobody = start.launch != Launch::Direct;
    if (start.grants && !can_grant_ports()) {
        GTEST_SKIP() << "needs CAP_SYS_RAWIO and a kernel with ioperm";
    }
    if (as_nobody && ::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to hand a privileged copy of allowio to 'nobody'";
    }
    const auto nobody = testing::nobody();
    if (as_nobody) {
        // Guards the uses of *nobody below; a direct start needs no such user and goes on without
        // one.
        ASSERT_TRUE(nobody) << "a root run needs a user 'nobody'";
    }
    ChildSpec child = allowio({start.tool, start.port});
    child.environment = {{"Q7352_PORT", start.setting}};
    uid_t expected_uid = ::getuid();
    gid_t expected_gid = ::getgid();
    if (as_nobody) {
        launch_privileged(child, start.launch, *nobody);
        expected_uid = nobody->uid;
        expected_gid = nobody->gid;
    }

    const ChildResult result = run_child(child);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    auto fields = status_fields(result.out);
    const std::string uid = std::to_string(expected_uid);
    const std::string gid = std::to_string(expected_gid);
    // The four numbers are the real, effective, saved and file-system ids. All have to match,
    // since a saved id of 0 left behind would let the tool become root again.
    EXPECT_EQ(fields["Uid"], uid + "\t" + uid + "\t" + uid + "\t" + uid);
    EXPECT_EQ(fields["Gid"], gid + "\t" + gid + "\t" + gid + "\t" + gid);
    // The kernel prints each set as sixteen hexadecimal digits. A set missing from the report
    // reads as an empty string and fails the comparison too.
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"}) {
        EXPECT_EQ(fields[set], "0000000000000000") << set;
    }
    // With this flag set, nothing the tool executes later can gain rights from a set-user-id bit
    // or file capabilities.
    EXPECT_EQ(fields["NoNewPrivs"], "1");
    EXPECT_EQ(fields["Q7352_PORT"], start.passed_on);
}

// "set-user-id root, sim" runs as SetUserIdRootSim.
std::string case_name(const ::testing::TestParamInfo<Start>& info) {
    // GoogleTest accepts only letters, digits and underscores in these names. Other characters are
    // dropped and make the next letter upper case: "i2c backend" becomes I2cBackend.
    std::string name;
    bool word_starts = true;
    for (const char c : std::string_view(info.param.name)) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            word_starts = true;
            continue;
        }
        // The cast matters because toupper and isalnum are undefined for negative char values.
        name += word_starts ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        word_starts = false;
    }
    return name;
}

// Splits kStarts by its grants field, so each start lands in exactly one of the two suites below
// and the granting ones can be selected by suite name.
std::vector<Start> starts_that_grant(bool grants) {
    std::vector<Start> starts;
    std::copy_if(std::begin(kStarts), std::end(kStarts), std::back_inserter(starts),
                 [grants](const Start& start) { return start.grants == grants; });
    return starts;
}

// The starts that grant ports need a kernel with ioperm. Where the guest machine of the
// tests runs, they run there on Debian's own kernel (tests/allowio/CMakeLists.txt), since
// the host's kernel may have none.
INSTANTIATE_TEST_SUITE_P(PassingOn, AllowioStart, ::testing::ValuesIn(starts_that_grant(false)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Granting, AllowioStart, ::testing::ValuesIn(starts_that_grant(true)),
                         case_name);

} // namespace
} // namespace q7352
