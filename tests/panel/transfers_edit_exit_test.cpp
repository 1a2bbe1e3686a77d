// SPDX-License-Identifier: GPL-2.0-or-later
// The edit mode command, and exit while a writer or a read runs.
#include "station.h"
#include "transfers_test.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <sys/wait.h>

using namespace q7352;
using namespace q7352::testing;

// Each click on command 2 flips the lock. The loop clicks twice from the locked start, so it
// checks unlocking first and then the return to the starting state.
void TransfersTest::edit_mode_unlocks_typing_and_locks_it_again() {
    Station s;
    q7352form& form = *s.form;
    QTest::keyClicks(form.tddata[0], "A5");
    QCOMPARE(form.tddata[0]->text(), QString());
    // Fields from kShownTddataCount on must keep whatever enabled state they began with, so it is
    // recorded before the first click.
    std::array<bool, kTddataCount> hidden_enabled{};
    for (int i = kShownTddataCount; i < kTddataCount; ++i) {
        hidden_enabled[i] = form.tddata[i]->isEnabled();
    }

    const struct {
        bool locked;
        const char* caption;
    } after_click[] = {{false, "锁定模式"}, {true, "编辑模式"}};
    for (const auto& expected : after_click) {
        form.Command1[2]->click();
        QCOMPARE(form.locked, expected.locked);
        QCOMPARE(form.Command1[2]->text(), QString::fromUtf8(expected.caption));
        for (int i = 0; i < kTddataCount; ++i) {
            QCOMPARE(form.tddata[i]->isEnabled(),
                     i < kShownTddataCount ? !expected.locked : hidden_enabled[i]);
        }
        // Without the clear, the "3c" typed in the unlocked pass would still stand in the locked
        // one and hide that typing was refused.
        form.tddata[1]->clear();
        QTest::keyClicks(form.tddata[1], "3c");
        QCOMPARE(form.tddata[1]->text(), expected.locked ? QString() : QStringLiteral("3c"));
    }
}

void TransfersTest::exit_leaves_a_running_writer_to_finish() {
    Station s;
    s.read_as_it_stood(factory_image());
    s.load(switch_image());
    Station::write(s.file("hold"), {});
    s.form->show();
    s.form->Command1_Click(3);
    QVERIFY(s.form->writer());
    // Taken now because the form is destroyed before the wait below needs the pid.
    const pid_t pid = s.form->writer()->pid();
    const QByteArray staged = contents(s.file("97.dat"));

    s.form->Command1_Click(4);
    QVERIFY(!s.form->isVisible());
    s.form.reset();
    QVERIFY(QFile::remove(s.file("hold")));

    int status = 0;
    // This succeeds only if the child has not been reaped yet; otherwise waitpid returns -1.
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 1); // romburn wrote every cell
    QCOMPARE(contents(s.file("switch.bin")), staged);
}

void TransfersTest::exit_during_a_pause_ends_the_read() {
    Station s(",absent");
    s.form->show();
    s.during_pause = [&] { s.form->Command1_Click(4); };
    // Queued so that the read, and the exit within its pause, happen inside exec(): a quit
    // requested before the loop runs has no effect, and exec() would not return.
    QTimer::singleShot(0, s.form.get(), [&] { s.form->Command1_Click(0); });
    QApplication::exec();

    QCOMPARE(s.runs().size(), 1);
    QCOMPARE(s.pauses.size(), 1);
    QVERIFY(s.messages.isEmpty());
    QVERIFY(!s.form->isVisible());
}
