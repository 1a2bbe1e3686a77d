// SPDX-License-Identifier: GPL-2.0-or-later
#include "testbed/child_process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Starts a child process with its three standard streams on pipes and gathers its output and exit
// status. The RunningChild constructor prepares environment and arguments, forks and execs;
// read_line() may then take output as it comes, and finish() closes the input, drains both outputs
// and reaps the child. The functions that change identity or copy programs only edit the
// ChildSpec, so they must run before the child is started. Failed system calls in the parent
// throw, while the child reports its own setup failures as exit status 120, 121 or 122.
extern char** environ;

namespace q7352::testing {

namespace fs = std::filesystem;

namespace {

// Must directly follow the failed call, as the message is made from errno.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The -1 marks a closed descriptor, so closing twice does nothing and the reading loops can tell
// that a stream has ended.
void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Reads everything that is left on the given descriptors, side by side, so that neither
// pipe fills up while the other one is read.
void drain(int& out_fd, std::string& out, int& err_fd, std::string& err) {
    while (out_fd >= 0 || err_fd >= 0) {
        // poll() skips negative descriptors and gives them zero revents, so a stream that has
        // ended can keep its place here.
        pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("poll");
        }
        std::pair<int*, std::string*> streams[2] = {{&out_fd, &out}, {&err_fd, &err}};
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, including a hangup without data, whose read returns 0 and
            // closes the stream.
            if (*streams[i].first < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::read(*streams[i].first, buffer, sizeof buffer);
            if (got > 0) {
                streams[i].second->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close_fd(*streams[i].first);
            }
        }
    }
}

} // namespace

ScratchFolder::ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "q7352-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail("mkdtemp");
    }
    // mkdtemp() has replaced the X's in place, so pattern now holds the real name.
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // A test may have taken permissions away from a folder. Each one gets its owner's rights back
    // before the iterator steps into it, so that remove_all() can empty it.
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
        if (entry.is_directory(ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(path_, ignored);
}

RunningChild::RunningChild(const ChildSpec& child) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Only the first equals sign separates: "A=b=c" gives the name A and the value "b=c".
        const auto equals = text.find('=');
        if (equals != std::string::npos) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    // The programs speak English unless a case asks for another language: the tests
    // compare English texts, on a machine whose locale may be Chinese.
    variables["Q7352_LANG"] = "en";
    for (const auto& [name, value] : child.environment) {
        if (value) {
            variables[name] = *value;
        } else {
            variables.erase(name);
        }
    }
    std::vector<std::string> env_text;
    for (const auto& [name, value] : variables) {
        env_text.push_back(name + "=" + value);
    }
    // Filled only once env_text is complete, because a growing vector moves its strings and would
    // leave these pointers dangling.
    std::vector<char*> envp;
    for (auto& text : env_text) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    std::string program = child.program.string();
    std::vector<std::string> arg_text = {program};
    arg_text.insert(arg_text.end(), child.arguments.begin(), child.arguments.end());
    std::vector<char*> argv;
    for (auto& text : arg_text) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    const std::string folder = child.folder.string();

    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec drops the original pipe ends in the child, while the copies that dup2() makes
    // stay open. A child that kept the write end of its own input would never see that input end.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
        ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    pid_ = ::fork();
    if (pid_ < 0) {
        fail("fork");
    }
    if (pid_ == 0) {
        // The folder changes before exec, so a relative program path is looked up from the child's
        // folder.
        if (::dup2(in_pipe[0], 0) < 0 || ::dup2(out_pipe[1], 1) < 0 || ::dup2(err_pipe[1], 2) < 0 ||
            (!folder.empty() && ::chdir(folder.c_str()) != 0)) {
            ::_exit(120);
        }
        // Runs after the redirection and chdir, which therefore still happen under the parent's
        // identity.
        if (child.before_exec) {
            child.before_exec();
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(121);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    input_ = in_pipe[1];
    output_ = out_pipe[0];
    errors_ = err_pipe[0];
}

RunningChild::~RunningChild() {
    if (pid_ > 0) {
        finish();
    }
}

std::string RunningChild::read_line() {
    for (;;) {
        // Text past the newline stays in out_ for the next call: from "ab\ncd" this returns "ab"
        // and keeps "cd".
        const auto newline = out_.find('\n');
        if (newline != std::string::npos) {
            std::string line = out_.substr(0, newline);
            out_.erase(0, newline + 1);
            return line;
        }
        if (output_ < 0) {
            // A last line without a newline is handed out once; calls after that return an empty
            // string.
            return std::exchange(out_, {});
        }
        char buffer[256];
        const ssize_t got = ::read(output_, buffer, sizeof buffer);
        if (got > 0) {
            out_.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            close_fd(output_);
        }
    }
}

void RunningChild::signal(int number) const {
    // Valid only until finish(), which sets pid_ to -1, a value that kill() takes to mean every
    // process it may signal.
    if (::kill(pid_, number) != 0) {
        fail("kill");
    }
}

ChildResult RunningChild::finish() {
    ChildResult result;
    // Comes first, since a child that reads to the end of its input would otherwise keep its
    // outputs open and drain() would wait forever.
    close_fd(input_);
    // Starts with what read_line() had buffered but not returned; lines it did return are not
    // repeated.
    result.out = std::exchange(out_, {});
    // Drained before waitpid(), because a child blocked on a full pipe would never exit.
    drain(output_, result.out, errors_, result.err);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    // Tells the destructor that the child has been reaped.
    pid_ = -1;
    // An exit with 3 gives 3; an end by SIGTERM, signal 15, gives 143.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::optional<Identity> nobody() {
    const passwd* entry = ::getpwnam("nobody");
    if (entry == nullptr) {
        return std::nullopt;
    }
    return Identity{entry->pw_uid, entry->pw_gid};
}

namespace {

fs::path reachable_copy(const fs::path& file, const fs::path& folder) {
    fs::create_directories(folder);
    // Set explicitly, as the umask may have narrowed the mode at creation.
    fs::permissions(folder, fs::perms(0755));
    const fs::path copy = folder / file.filename();
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms(0755));
    return copy;
}

} // namespace

void run_reachable_copies(ChildSpec& child, const fs::path& folder) {
    child.program = reachable_copy(child.program, folder);
    for (auto& [name, value] : child.environment) {
        // Only an LD_PRELOAD set in the spec is rewritten; one inherited from this process keeps
        // its paths.
        if (name != "LD_PRELOAD" || !value) {
            continue;
        }
        std::string copies;
        std::size_t start = 0;
        while (start <= value->size()) {
            // The last piece has no colon after it, so its end is the size. For "/x/a.so:/y/b.so",
            // 15 characters long, the pieces are 0 to 7 and 8 to 15, and start = 16 ends the loop.
            // Empty pieces are skipped.
            const std::size_t end = std::min(value->find(':', start), value->size());
            if (end > start) {
                copies += (copies.empty() ? "" : ":") +
                          reachable_copy(value->substr(start, end - start), folder).string();
            }
            start = end + 1;
        }
        value = copies;
    }
}

void run_as(ChildSpec& child, Identity identity, std::vector<gid_t> groups) {
    // Replaces any before_exec set earlier. The user ID goes last, because without root's the
    // process could no longer change its groups.
    child.before_exec = [identity, groups = std::move(groups)] {
        if (::setgroups(groups.size(), groups.data()) != 0 ||
            ::setresgid(identity.gid, identity.gid, identity.gid) != 0 ||
            ::setresuid(identity.uid, identity.uid, identity.uid) != 0) {
            ::_exit(122);
        }
    };
}

bool run_as_ordinary_user(ChildSpec& child, const fs::path& folder) {
    // Without root, file modes already hold the child back, so the spec stays as it is.
    if (::geteuid() != 0) {
        return true;
    }
    const auto user = nobody();
    if (!user) {
        return false;
    }
    // A folder made by mkdtemp() is open to its owner alone, and 'nobody' has to pass through it
    // to reach the copies.
    fs::permissions(folder, fs::perms(0755));
    run_reachable_copies(child, folder / "programs");
    run_as(child, *user);
    return true;
}

ChildResult run_child(const ChildSpec& child) {
    return RunningChild(child).finish();
}

fs::path test_program_folder() {
    // The kernel's link to the running executable gives the folder whatever the current directory
    // is.
    return fs::read_symlink("/proc/self/exe").parent_path();
}

} // namespace q7352::testing
