// SPDX-License-Identifier: GPL-2.0-or-later
// A tool started by the window: romdump or romburn, directly or through allowio.
//
// The tool inherits the window's standard output. Its standard error goes into a file in
// memory, which the window passes on to its own standard error once the tool has ended, and
// whose first lines the window's message shows: started from the desktop, the tool's own
// reason would reach no one. Nothing is piped, so the tool never dies of a pipe closed
// behind it. Nothing here ever kills it either: a writer still running when the window
// closes writes on to its last cell; what it says after that is lost.
#pragma once

#include "panel/tool_command.h"

#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/types.h>

class QSocketNotifier;
class QTimer;

namespace q7352 {

class ToolProcess : public QObject {
    Q_OBJECT

public:
    struct Started {
        std::unique_ptr<ToolProcess> process; // null when the tool could not be started
        QString error;                        // the system's reason, when it could not
    };

    // Starts command.program with command.arguments, folder as its current folder and
    // command.port as its Q7352_PORT.
    static Started start(const ToolCommand& command, const std::filesystem::path& folder);

    // Leaves a tool that still runs running.
    ~ToolProcess() override;

    pid_t pid() const { return pid_; }
    bool running() const { return running_; }
    // How it ended: its exit status, or none while it runs, when a signal ended it, or when
    // it was reaped elsewhere.
    std::optional<int> exit_status() const { return exit_status_; }
    // The signal that ended it, if one did.
    std::optional<int> end_signal() const { return end_signal_; }
    // The first lines that it wrote on its standard error, cut to a length that a message
    // can show; empty while it runs, and when it said nothing.
    const QString& said() const { return said_; }

    // Runs the event loop until the tool has ended. Windows keep painting, but input to
    // them waits until the next time events are processed in full. Returns false when
    // the wait was cut short because the application is ending.
    bool wait_for_end();

signals:
    void ended();

private:
    ToolProcess(pid_t pid, int error_output);
    void reap();
    // Passes what the tool wrote on its standard error so far to the window's own, keeps
    // its first lines in said_, and lets go of the file.
    void take_error_output();

    pid_t pid_;
    bool running_ = true;
    std::optional<int> exit_status_;
    std::optional<int> end_signal_;
    QString said_;
    int error_output_; // the file that the tool's standard error goes into, or -1
    int pidfd_ = -1;
    QSocketNotifier* watch_ = nullptr;
    QTimer* poll_ = nullptr; // only where the system gives no process descriptor
};

} // namespace q7352
