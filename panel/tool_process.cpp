// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/tool_process.h"

#include "allowio/exit_status.h"
#include "base/spawn_setup.h"
#include "panel/reasons.h"

#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace q7352 {

namespace {

constexpr int kPollMilliseconds = 50;
constexpr std::string_view kPortVariable = "Q7352_PORT=";
// What a message shows of a tool's standard error: its first lines, as many bytes at most.
constexpr int kSaidLines = 2;
constexpr qsizetype kSaidBytes = 320;
// How much of the standard error is looked at for them.
constexpr qsizetype kSaidLookedAt = 4096;

// Why the program did not start, told alike whether allowio starts it or the window does.
QString start_failure(const std::filesystem::path& program, const std::filesystem::path& folder,
                      int error) {
    if (present_but_cannot_run(error, folder, program)) {
        return allowio_refusal(allowio::kCannotRun);
    }
    return reason_text(error);
}

// A descriptor that becomes readable when the process ends. Called through syscall, as
// this C library's header declares it without C linkage.
int open_process_descriptor(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// The first non-empty lines of what a tool wrote on its standard error, at most kSaidLines
// and kSaidBytes; anything left out is marked with "…". A cut never splits a character.
QString first_lines(const QByteArray& said) {
    QList<QByteArray> lines;
    bool more = false;
    for (const QByteArray& line : said.split('\n')) {
        const QByteArray text = line.trimmed();
        if (text.isEmpty()) {
            continue;
        }
        if (lines.size() == kSaidLines) {
            more = true;
            break;
        }
        lines.append(text);
    }
    QByteArray kept = lines.join('\n');
    if (kept.size() > kSaidBytes) {
        qsizetype end = kSaidBytes;
        while (end > 0 && (static_cast<unsigned char>(kept[end]) & 0xC0) == 0x80) {
            --end; // back to the first byte of the character that would be cut
        }
        kept.truncate(end);
        more = true;
    }
    return QString::fromLocal8Bit(kept) + (more ? QStringLiteral("…") : QString());
}

// Writes all of bytes to the window's standard error, where the tool's went before. That
// may be a pipe whose reader has gone (a launcher's log that ended): the write fails, and
// its SIGPIPE, held back meanwhile, is taken here, so that it ends nothing.
void pass_on(const char* bytes, std::size_t size) {
    sigset_t broken_pipe;
    sigset_t before;
    sigemptyset(&broken_pipe);
    sigaddset(&broken_pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &broken_pipe, &before);
    sigset_t pending;
    sigpending(&pending);
    const bool pending_before = sigismember(&pending, SIGPIPE) == 1;
    while (size > 0) {
        const ssize_t n = ::write(STDERR_FILENO, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EPIPE && !pending_before) {
            const timespec now{};
            ::sigtimedwait(&broken_pipe, nullptr, &now);
        }
        if (n <= 0) {
            break;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

} // namespace

ToolProcess::Started ToolProcess::start(const ToolCommand& command,
                                        const std::filesystem::path& folder) {
    std::vector<QByteArray> words{QByteArray::fromStdString(command.program.native())};
    for (const QString& argument : command.arguments) {
        words.push_back(QFile::encodeName(argument));
    }
    std::vector<char*> argv;
    for (QByteArray& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    SpawnSetup setup;
    // SIGPIPE, which the window ignores, is the tool's own again.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_addchdir_np(&setup.actions, folder.c_str());
    // Where no such file can be made, the tool's standard error stays the window's.
    const int error_output = ::memfd_create("tool standard error", MFD_CLOEXEC);
    if (error_output >= 0) {
        posix_spawn_file_actions_adddup2(&setup.actions, error_output, STDERR_FILENO);
    }

    // The window's environment, Q7352_PORT being the port decided for this run.
    const std::string port_variable = std::string(kPortVariable) + command.port;
    std::vector<char*> envp;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (!std::string_view(*variable).starts_with(kPortVariable)) {
            envp.push_back(*variable);
        }
    }
    envp.push_back(const_cast<char*>(port_variable.c_str()));
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int error =
        posix_spawn(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (error != 0) {
        if (error_output >= 0) {
            ::close(error_output);
        }
        return {nullptr, start_failure(command.program, folder, error)};
    }
    return {std::unique_ptr<ToolProcess>(new ToolProcess(pid, error_output)), {}};
}

ToolProcess::ToolProcess(pid_t pid, int error_output)
    : pid_(pid), error_output_(error_output), pidfd_(open_process_descriptor(pid)) {
    // The tool is our child and not yet reaped, so its id cannot have been reused.
    if (pidfd_ >= 0) {
        watch_ = new QSocketNotifier(pidfd_, QSocketNotifier::Read, this);
        connect(watch_, &QSocketNotifier::activated, this, &ToolProcess::reap);
    } else {
        poll_ = new QTimer(this);
        connect(poll_, &QTimer::timeout, this, &ToolProcess::reap);
        poll_->start(kPollMilliseconds);
    }
}

ToolProcess::~ToolProcess() {
    take_error_output();
    if (pidfd_ >= 0) {
        ::close(pidfd_);
    }
}

void ToolProcess::reap() {
    int status = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(pid_, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0) {
        return; // still running
    }
    // Ended, or reaped elsewhere (ECHILD): either way it no longer runs.
    running_ = false;
    if (done == pid_ && WIFEXITED(status)) {
        exit_status_ = WEXITSTATUS(status);
    } else if (done == pid_ && WIFSIGNALED(status)) {
        end_signal_ = WTERMSIG(status);
    }
    if (watch_ != nullptr) {
        watch_->setEnabled(false);
    }
    if (poll_ != nullptr) {
        poll_->stop();
    }
    take_error_output();
    emit ended();
}

void ToolProcess::take_error_output() {
    if (error_output_ < 0) {
        return;
    }
    QByteArray head;
    char chunk[4096];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(error_output_, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        pass_on(chunk, static_cast<std::size_t>(n));
        head.append(chunk, std::min<qsizetype>(n, kSaidLookedAt - head.size()));
        at += n;
    }
    said_ = first_lines(head);
    ::close(error_output_);
    error_output_ = -1;
}

bool ToolProcess::wait_for_end() {
    if (!running_) {
        return true;
    }
    QEventLoop loop;
    const auto connection = connect(this, &ToolProcess::ended, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    disconnect(connection);
    return !running_;
}

} // namespace q7352
