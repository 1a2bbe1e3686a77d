#include "panel/tool_process.h"

#include "allowio/exit_status.h"
#include "panel/reasons.h"
#include "base/spawn_setup.h"

#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace q7352 {

namespace {

constexpr int kPollMilliseconds = 50;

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
    posix_spawn_file_actions_addchdir_np(&setup.actions, folder.c_str());

    pid_t pid = 0;
    const int error =
        posix_spawn(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    if (error != 0) {
        return {nullptr, start_failure(command.program, folder, error)};
    }
    return {std::unique_ptr<ToolProcess>(new ToolProcess(pid)), {}};
}

ToolProcess::ToolProcess(pid_t pid) : pid_(pid), pidfd_(open_process_descriptor(pid)) {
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
    emit ended();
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
