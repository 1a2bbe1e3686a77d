// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the programs under test as processes of their own, in a scratch folder, with the
// environment and identity that a case asks for.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace q7352::testing {

// A folder of its own for one test, removed with everything in it afterwards.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct ChildSpec {
    std::filesystem::path program;
    std::vector<std::string> arguments; // after argv[0]
    std::filesystem::path folder;       // the child's current folder
    // Variables set (a value) or removed (none) on top of this process's environment.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    // Runs in the child just before exec, e.g. to give up an identity or a capability.
    // It may only fail by leaving the child with _exit.
    std::function<void()> before_exec;
};

struct ChildResult {
    int status = -1; // the exit status, or 128 + the signal that ended the child
    std::string out;
    std::string err;
};

// A child that runs alongside the test until finish(): its standard input stays open, so
// a child that waits for the end of its input keeps running until then.
class RunningChild {
public:
    explicit RunningChild(const ChildSpec& child);
    ~RunningChild();
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    // The next line of its standard output, without the newline; empty at its end.
    std::string read_line();
    // Sends it a signal, as a terminal or a supervisor would.
    void signal(int number) const;
    // Closes its input and waits for it to end.
    ChildResult finish();

private:
    int pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    std::string out_;
};

// Who a process runs as.
struct Identity {
    uid_t uid;
    gid_t gid;
};

// The user 'nobody', whom file modes and capabilities hold back; none on a system without one.
std::optional<Identity> nobody();

// Makes the child take on the given identity, with only the given supplementary groups,
// just before exec: a test that runs as root hands its child to an ordinary user to meet an
// ordinary user's refusals, or a member's welcome.
void run_as(ChildSpec& child, Identity identity, std::vector<gid_t> groups = {});

// Copies the child's program, and every library that its LD_PRELOAD names, into folder
// (made enterable by all) and starts those copies: the build tree may sit where only its
// owner can reach, under /root for one, and a child handed to another user must still find
// what it runs.
void run_reachable_copies(ChildSpec& child, const std::filesystem::path& folder);

// Makes the child meet the refusals that file modes give an ordinary user. Root may open
// anything, so a test that runs as root hands the child to 'nobody', started from copies
// in folder/programs, with folder opened to all for them. False when root has no 'nobody'.
bool run_as_ordinary_user(ChildSpec& child, const std::filesystem::path& folder);

// Runs a child to its end.
ChildResult run_child(const ChildSpec& child);

// The folder that holds the test programs (this one among them).
std::filesystem::path test_program_folder();

} // namespace q7352::testing
