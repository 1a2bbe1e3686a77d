// SPDX-License-Identifier: GPL-2.0-or-later
// What only a window system shows, each run by the test transfers_test_x11 under Xvfb: where
// the notice of a write stands, a click under it, and the keyboard focus during a read or
// a set.
#include "operator.h"
#include "station.h"
#include "transfers_test.h"
#include "x_pointer.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPushButton>
#include <QRect>

using namespace q7352;
using namespace q7352::testing;

// On a real X server: the notice stands where the read's panel would, over the middle
// of the main window, leaves that window active, and goes away about three seconds
// after the confirmation without a click. Run by its own test under Xvfb.
void TransfersTest::the_notice_stands_over_the_window_and_goes_by_itself() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        QSKIP("needs an X server; run under xvfb-run with QT_QPA_PLATFORM=xcb");
    }
    Station s;
    s.change_the_factory_image();
    s.form->move(70, 40);
    s.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.form.get()));
    s.form->activateWindow();
    QTRY_VERIFY(s.form->isActiveWindow());
    s.form->Command1[3]->click();
    QVERIFY(s.notice_shows(kWritingNotice));
    QVERIFY(QTest::qWaitForWindowExposed(s.form->writing));
    const QRect outer = s.form->frameGeometry();
    const QPoint expected =
        progressposition(outer.x() * 15, outer.y() * 15, outer.width() * 15, outer.height() * 15);
    QCOMPARE(s.form->writing->geometry(), QRect(expected, QSize(320, 50)));
    QVERIFY(s.form->writing->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(s.form->writing->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(s.form->isActiveWindow());

    QTRY_VERIFY_WITH_TIMEOUT(s.notice_shows(kWriteChecked), 30000);
    QElapsedTimer shown;
    shown.start();
    QTRY_VERIFY_WITH_TIMEOUT(!s.form->writing->isVisible(), 6000);
    // Both ends are seen only at the polls of the waits, and a coarse timer may fire a
    // little early: about three seconds, not to the millisecond.
    QVERIFY2(shown.elapsed() >= 2500 && shown.elapsed() < 4500,
             qPrintable(QString::number(shown.elapsed())));
    QVERIFY(s.messages.isEmpty());
}

// On a real X server, with the pointer: a box that stands under the notice takes the
// click as if the notice were not there, while the switch is written and while the
// confirmation stands, and the next set writes both. The notice takes no focus and
// stays where it is. The probe in allowio's place holds the writer for as long as it
// takes: a write through the simulated switch lasts a tenth of a second.
void TransfersTest::a_click_under_the_notice_reaches_the_window() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        QSKIP("needs an X server; run under xvfb-run with QT_QPA_PLATFORM=xcb");
    }
    Station s;
    s.form->move(70, 40);
    s.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.form.get()));
    s.form->activateWindow();
    QTRY_VERIFY(s.form->isActiveWindow());
    click(s.form->Option1[0]); // Win xp: the writer is started through the probe
    click(s.form->Command2);   // past the welcome page, which stands over the matrix
    s.change_the_factory_image();
    Station::write(s.file("hold"), {});
    s.form->Command1[3]->click();
    QVERIFY(s.notice_shows(kWritingNotice));
    QVERIFY(QTest::qWaitForWindowExposed(s.form->writing));
    QCOMPARE(s.form->setstep(), SetStep::Writing); // the writer is held
    const QRect notice = s.form->writing->geometry();

    // Where a box is clicked, as operator.h clicks it: on its indicator.
    const auto spot = [](const QCheckBox* box) {
        return QPoint(box->height() / 2, box->height() / 2);
    };
    QList<int> under; // off-diagonal boxes under the notice
    for (int i = 0; i < kCheck1Count; ++i) {
        const QCheckBox* box = s.form->Check1[i];
        if (i / kPortCount != i % kPortCount && notice.contains(box->mapToGlobal(spot(box)))) {
            under.append(i);
        }
    }
    QVERIFY2(under.size() >= 2, qPrintable(QString::number(under.size())));
    const auto click_through = [&](int i, const QString& shown) {
        QCheckBox* box = s.form->Check1[i];
        const bool before = box->isChecked();
        QVERIFY(pointer_click(*box, spot(box)));
        QTRY_COMPARE(box->isChecked(), !before);
        QVERIFY(s.notice_shows(shown));
        QCOMPARE(s.form->writing->geometry(), notice);
        QVERIFY(s.form->isActiveWindow());
    };
    click_through(under.first(), kWritingNotice);
    QVERIFY(QFile::remove(s.file("hold")));
    if (QTest::currentTestFailed()) {
        return;
    }
    s.wait_for_set();
    QVERIFY(s.notice_shows(kWriteChecked));
    click_through(under.last(), kWriteChecked);
    if (QTest::currentTestFailed()) {
        return;
    }

    s.form->Command1[3]->click();
    s.wait_for_set();
    QVERIFY(s.messages.isEmpty());
    const QByteArray cells = contents(s.file("switch.bin"));
    for (const int i : {under.first(), under.last()}) {
        const int r = i / kPortCount;
        const MatrixRow member = decoderow(r, at(cells, static_cast<int>(portmaskaddress(r))));
        QCOMPARE(member[i % kPortCount], s.form->Check1[i]->isChecked());
    }
}

// On a real X server: the keyboard focus stays with the button that started a read or a
// set, and comes back to it when it is enabled again: it is never handed to "退出",
// where the next Space would end the program. Run by its own test under Xvfb.
void TransfersTest::the_focus_stays_on_the_command_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("read") << 0;
    QTest::newRow("set") << 3;
}

void TransfersTest::the_focus_stays_on_the_command() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        QSKIP("needs an X server; run under xvfb-run with QT_QPA_PLATFORM=xcb");
    }
    QFETCH(int, command);
    Station s;
    const QByteArray changed = s.change_the_factory_image();
    s.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.form.get()));
    s.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(s.form.get()));
    click(s.form->Option1[0]); // Win xp: through allowio, the probe here
    click(s.form->Command2);
    QPushButton* button = s.form->Command1[command];
    button->setFocus();
    // Space goes where the focus is: twice to the button, and once more during the set.
    const auto space = [] { QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Space); };
    for (int time = 1; time <= 2; ++time) {
        space();
        if (command == 3) {
            QVERIFY(s.form->setting());
            QVERIFY(QApplication::focusWidget() != s.form->Command1[4]);
            space();
            s.wait_for_set();
        }
        QVERIFY2(s.messages.isEmpty(), qPrintable(s.messages.value(0).second));
        QVERIFY(s.form->isVisible());
        QTRY_VERIFY(s.form->isActiveWindow());
        QTRY_COMPARE(QApplication::focusWidget(), button);
    }
    // Each read ran the reader once, each set the writer and the check's reader.
    QCOMPARE(s.runs().size(), command == 3 ? 4 : 2);
    QCOMPARE(contents(s.file("switch.bin")), command == 3 ? changed : factory_image());
}
