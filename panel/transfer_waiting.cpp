// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/transfer_waiting.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace q7352 {

bool Waiting(std::int32_t PauseTime) {
    QElapsedTimer clock; // monotonic: no wrap-around, no 32-bit overflow of the deadline
    clock.start();
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    bool fired = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        fired = true;
        loop.quit();
    });
    for (qint64 left = PauseTime; left > 0; left = PauseTime - clock.elapsed()) {
        fired = false;
        timer.start(static_cast<int>(left));
        loop.exec();
        // Anything but our own timer ending the loop means the application is ending.
        if (!fired) {
            return false;
        }
    }
    return true;
}

} // namespace q7352
