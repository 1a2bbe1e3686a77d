// SPDX-License-Identifier: GPL-2.0-or-later
// The processor time the window spends during a read from a switch that never answers:
// seven reader runs and six two-second pauses, about twelve seconds. The real romdump runs
// against the simulated switch without its EEPROM; the failure message is recorded instead
// of waiting for a click. Goal: under 5 % of one core.
#include "panel/application.h"
#include "panel/q7352form.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char* argv[]) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    q7352::setup_application(app);

    QTemporaryDir scratch;
    const QString apppath = scratch.filePath("app");
    QDir().mkpath(apppath);
    QFile::link(ROMDUMP_PROGRAM, apppath + "/romdump");
    setenv("Q7352_PORT", ("sim:" + apppath + "/switch.bin,absent").toLocal8Bit().constData(), 1);
    QDir::setCurrent(apppath);

    q7352::q7352form form;
    form.win9x = true;
    int messages = 0;
    form.prompts.message = [&](QWidget*, const QString&, const QString&) { ++messages; };
    form.show();
    QApplication::processEvents();

    const double window_before = cpu_seconds(RUSAGE_SELF);
    const double tools_before = cpu_seconds(RUSAGE_CHILDREN);
    const auto started = std::chrono::steady_clock::now();
    form.Command1_Click(0);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
    const double window = cpu_seconds(RUSAGE_SELF) - window_before;
    const double tools = cpu_seconds(RUSAGE_CHILDREN) - tools_before;

    std::printf("\nfailing read: %.2f s wall, %d message(s)\n", wall.count(), messages);
    std::printf("window: %.3f s processor time = %.2f %% of one core (goal < 5 %%)\n", window,
                100.0 * window / wall.count());
    std::printf("the seven romdump runs: %.3f s processor time\n", tools);
    return messages == 1 && 100.0 * window / wall.count() < 5.0 ? 0 : 1;
}
