// SPDX-License-Identifier: GPL-2.0-or-later
// How long vlanpanel takes from the start of its process to its first painted frame, and
// its peak resident memory by then. Runs itself as a child several times, offscreen unless
// QT_QPA_PLATFORM says otherwise: the child starts as vlanpanel's main does and quits once
// the window has been painted; the parent takes the child's peak memory from wait4.
#include "panel/application.h"
#include "panel/q7352form.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRuns = 15;

long long monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Quits the application once the first paint of the window has been delivered.
class FirstFrame : public QObject {
public:
    explicit FirstFrame(long long started) : started_(started) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [this] {
                std::printf("%lld\n", monotonic_ns() - started_);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    long long started_;
    bool seen_ = false;
};

int run_child(int argc, char* argv[], long long started) {
    QApplication app(argc, argv);
    q7352::setup_application(app);
    q7352::q7352form form;
    FirstFrame first_frame(started);
    form.installEventFilter(&first_frame);
    form.show();
    return QApplication::exec();
}

struct Run {
    double milliseconds;
    long peak_kib;
};

Run run_once(const char* self) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const std::string started = std::to_string(monotonic_ns());
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        execl(self, self, "--child", started.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_ends[1]);
    char text[64] = {};
    const ssize_t got = read(pipe_ends[0], text, sizeof text - 1);
    close(pipe_ends[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the window did not start\n");
        std::exit(1);
    }
    return {std::strtoll(text, nullptr, 10) / 1e6, usage.ru_maxrss};
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 3 && std::string(argv[1]) == "--child") {
        return run_child(1, argv, std::strtoll(argv[2], nullptr, 10));
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::vector<Run> runs;
    for (int i = 0; i < kRuns; ++i) {
        runs.push_back(run_once("/proc/self/exe"));
    }
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.milliseconds < b.milliseconds; });
    long peak = 0;
    for (const Run& run : runs) {
        peak = std::max(peak, run.peak_kib);
    }
    std::printf("start to first frame over %d runs: median %.1f ms, min %.1f ms, max %.1f ms "
                "(goal < 300 ms)\n",
                kRuns, runs[kRuns / 2].milliseconds, runs.front().milliseconds,
                runs.back().milliseconds);
    std::printf("peak resident memory after start-up: %.1f MiB (goal < 80 MB)\n", peak / 1024.0);
    return 0;
}
