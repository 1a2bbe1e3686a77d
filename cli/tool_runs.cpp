// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/tool_runs.h"

#include "base/handed_lock.h"
#include "base/message_text.h"
#include "base/program_folder.h"
#include "base/spawn_setup.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace q7352::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPortVariable = "Q7352_PORT=";

// Every signal whose default is to end a program, but for the faults of the program's own
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT): each ends the command the same
// way, once the tool running has ended, and so do the real-time signals. SIGPIPE is not
// among them: it is ignored, and a write to a reader that has gone fails instead, which the
// output's check tells at the end.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGXCPU,   SIGXFSZ, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGPWR, SIGPOLL, SIGVTALRM, SIGPROF, SIGSTKFLT};

volatile std::sig_atomic_t interrupted = 0;

void note_signal(int) {
    interrupted = 1;
}

// Why a tool did not start: one that is there but cannot run is told as allowio and the
// window tell it, never as a program that is not there.
std::string start_failure(int error, const fs::path& folder, const fs::path& program) {
    if (present_but_cannot_run(error, folder, program)) {
        return filled(_("not a program that can run: its interpreter or loader is missing (%s)"),
                      errno_text(error));
    }
    return errno_text(error);
}

std::string first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string whole_text(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// This program's environment with the port's setting and the held lock's descriptor in
// place of whatever it holds of them.
std::vector<std::string> tool_environment(const std::string& setting, int held_lock) {
    const std::string held_variable = std::string(kHeldLockVariable) + "=";
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view text(*variable);
        if (!text.starts_with(kPortVariable) && !text.starts_with(held_variable)) {
            variables.emplace_back(text);
        }
    }
    variables.push_back(std::string(kPortVariable) + setting);
    if (held_lock >= 0) {
        variables.push_back(held_variable + std::to_string(held_lock));
    }
    return variables;
}

std::vector<char*> pointers_to(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

void end_on_signals() {
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kEndingSignals) {
        ::sigaction(signal, &action, nullptr);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        ::sigaction(signal, &action, nullptr);
    }
    ::signal(SIGPIPE, SIG_IGN);
}

void end_if_interrupted(const std::string& told) {
    if (interrupted != 0) {
        throw Failure(kInterrupted, told);
    }
}

void pause_for(std::chrono::milliseconds pause) {
    timespec left{static_cast<time_t>(pause.count() / 1000),
                  static_cast<long>(pause.count() % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
        end_if_interrupted();
    }
}

fs::path program_folder() {
    std::error_code error;
    fs::path folder = q7352::program_folder(error);
    if (error) {
        throw Failure(kUnusable, filled(_("cannot find this program's folder (/proc/self/exe: %s); "
                                          "is /proc mounted?"),
                                        errno_text(error.value())));
    }
    return folder;
}

ToolRun run_tool(const fs::path& folder, std::vector<std::string> words, const std::string& setting,
                 int held_lock, ToolOutput output) {
    std::vector<std::string> variables = tool_environment(setting, held_lock);
    const std::vector<char*> argv = pointers_to(words);
    const std::vector<char*> envp = pointers_to(variables);

    // The tool's table would mix into what this program prints; what it says on stderr is
    // kept for the message.
    const fs::path said = folder / "tool.err";
    const fs::path printed = folder / "tool.out";
    SpawnSetup setup;
    // In a process group of its own, a tool gets no Ctrl-C from the terminal: it ends its
    // work, and this program ends after it.
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                    POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawn_file_actions_addchdir_np(&setup.actions, folder.c_str());
    if (held_lock >= 0) {
        // Onto itself: the tool inherits it, close-on-exec cleared.
        posix_spawn_file_actions_adddup2(&setup.actions, held_lock, held_lock);
    }
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The tool's table would mix into what this program prints, unless its output is what
    // is asked for.
    if (output == ToolOutput::Discarded) {
        posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    } else if (output == ToolOutput::Kept) {
        posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, printed.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, said.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // SIGPIPE, ignored here, is the tool's own again.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    pid_t pid = 0;
    if (const int error =
            posix_spawn(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), envp.data());
        error != 0) {
        throw Failure(kUnusable, filled(_("cannot start %s: %s"), words[0],
                                        start_failure(error, folder, words[0])));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw Failure(kUnusable,
                          filled(_("lost %s (%s)"), fs::path(words[0]).filename().string(),
                                 errno_text(errno)));
        }
    }
    ToolRun ended;
    if (WIFEXITED(status)) {
        ended.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        ended.signal = WTERMSIG(status);
    }
    ended.said = first_line(said);
    if (output == ToolOutput::Kept) {
        ended.printed = whole_text(printed);
    }
    return ended;
}

} // namespace q7352::cli
