// SPDX-License-Identifier: GPL-2.0-or-later
// The set's check: the wait for the last write cycle, the read-back and what it tells, and
// a window closed while a set is under way.
#include "link/link.h"
#include "link/port.h"
#include "station.h"
#include "transfers_test.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <chrono>

using namespace q7352;
using namespace q7352::testing;

// The check's reader that can't start, or can't reach the switch, is told as a read's
// reader would be, once, and the set is over.
void TransfersTest::a_check_that_cannot_read_back_is_told_as_a_read_data() {
    QTest::addColumn<bool>("win9x");
    QTest::addColumn<QString>("missing");   // removed from apppath before the set
    QTest::addColumn<QString>("directory"); // made a folder in apppath once the writer ended
    QTest::addColumn<bool>("port_gone");    // the cell file spoilt then
    QTest::addColumn<QString>("named");     // what the message names
    QTest::newRow("no romdump") << true << "romdump"
                                << "" << false << "/romdump (";
    QTest::newRow("no romdump, Win xp") << false << "romdump"
                                        << "" << false << "/romdump (";
    QTest::newRow("romdump finds no port") << true << ""
                                           << "" << true << "romdump 无法打开并口";
    QTest::newRow("temp.dat unwritable") << false << ""
                                         << "temp.dat" << false << "/temp.dat (";
}

void TransfersTest::a_check_that_cannot_read_back_is_told_as_a_read() {
    QFETCH(bool, win9x);
    QFETCH(QString, missing);
    QFETCH(QString, directory);
    QFETCH(bool, port_gone);
    QFETCH(QString, named);
    Station s;
    s.use_the_real_allowio();
    s.form->win9x = win9x;
    s.change_the_factory_image();
    if (!missing.isEmpty()) {
        QVERIFY(QFile::remove(s.file(missing)));
    }
    s.form->Command1[3]->click();
    // The set keeps the image that temp.dat holds before the writer starts.
    bool spoilt = false;
    connect(s.form->writer(), &ToolProcess::ended, this, [&] {
        if (port_gone) {
            Station::write(s.file("switch.bin"), QByteArray());
        }
        spoilt = directory.isEmpty() ||
                 (QFile::remove(s.file(directory)) && QDir().mkpath(s.file(directory)));
    });
    s.wait_for_set();

    QVERIFY(spoilt);
    QCOMPARE(s.messages.size(), 1);
    QCOMPARE(s.messages[0].first, kNoticeTitle);
    QVERIFY2(s.messages[0].second.contains(named), qPrintable(s.messages[0].second));
    QVERIFY(!s.notice_shown_at_message);
    QVERIFY(s.form->Command1[0]->isEnabled());
    QVERIFY(s.form->Command1[3]->isEnabled());
}

// A chip slow to store the last cell: the test stands in for its last write cycle, 400
// ms long, right after the writer has ended. Read back at once the chip answers nothing
// and reads ff; read back after the wait it holds what was set.
void TransfersTest::the_check_waits_for_the_last_write_cycle_data() {
    QTest::addColumn<int>("settle"); // milliseconds
    QTest::addColumn<bool>("checked");
    QTest::newRow("read back at once") << 0 << false;
    QTest::newRow("read back after the cycle") << 600 << true;
}

void TransfersTest::the_check_waits_for_the_last_write_cycle() {
    QFETCH(int, settle);
    QFETCH(bool, checked);
    Station s;
    const QByteArray changed = s.change_the_factory_image();
    s.form->write_settle = std::chrono::milliseconds(settle);
    s.form->Command1[3]->click();
    QVERIFY(s.form->writer());
    connect(s.form->writer(), &ToolProcess::ended, this, [&] {
        OpenedPort opened = open_sim_port(s.at("switch.bin").string() + ",twr=400");
        QVERIFY2(opened.port, opened.error.c_str());
        Port& port = *opened.port;
        Link link(port);
        // The writer's own last cycle may not be over yet.
        bool acknowledged = false;
        while (!acknowledged && port.elapsed() < std::chrono::milliseconds(20)) {
            link.busstart();
            link.sendbyte(0xA0, SendForm::Fixed);
            acknowledged = link.ackpoll();
        }
        QVERIFY(acknowledged);
        link.sendbyte(kImageSize - 1, SendForm::Shifted);
        link.ackclock();
        link.sendbyte(at(changed, kImageSize - 1), SendForm::Shifted);
        link.ackclock();
        link.busstop();
    });
    s.wait_for_set();

    QCOMPARE(contents(s.file("switch.bin")), changed);
    if (checked) {
        QCOMPARE(s.messages, (QList<std::pair<QString, QString>>{}));
        QVERIFY(s.notice_shows(kWriteChecked));
    } else {
        QCOMPARE(s.messages.size(), 1);
        const QString& text = s.messages[0].second;
        QVERIFY2(text.contains(QStringLiteral("单元 0: 设置为 55，读出为 FF")), qPrintable(text));
        // Every cell but the seven port masks that were set to FF.
        QVERIFY2(text.contains(QStringLiteral("共有 121 个单元不同")), qPrintable(text));
    }
}

// The check's reader held by the probe in allowio's place: the set is not over, and a
// read or a second set chosen meanwhile starts nothing.
void TransfersTest::read_and_set_wait_for_the_check() {
    Station s;
    s.change_the_factory_image();
    s.form->show();
    s.form->Command1[3]->click();
    connect(s.form->writer(), &ToolProcess::ended, this,
            [&] { Station::write(s.file("hold"), {}); });
    QTRY_VERIFY_WITH_TIMEOUT(
        s.form->checker() && QFile::exists(s.file("runs.txt")) && s.runs().size() == 2, 30000);

    QVERIFY(s.form->checker()->running());
    QVERIFY(s.form->setting());
    QVERIFY(!s.form->Command1[0]->isEnabled());
    QVERIFY(!s.form->Command1[3]->isEnabled());
    s.form->Command1_Click(0);
    s.form->Command1_Click(3);
    QVERIFY(!s.form->progress->isVisible());
    QCOMPARE(s.runs().size(), 2);
    QVERIFY(s.notice_shows(kWritingNotice));
    QVERIFY(QFile::remove(s.file("hold")));
    s.wait_for_set();

    QCOMPARE(s.runs(), (QStringList{"romburn", "romdump"}));
    QVERIFY(s.messages.isEmpty());
    QVERIFY(s.notice_shows(kWriteChecked));
    QVERIFY(s.form->Command1[0]->isEnabled());

    // A read chosen while the confirmation stands puts its own panel in its place.
    bool notice_in_read = true;
    s.during_pause = [&] { notice_in_read = s.form->writing->isVisible(); };
    s.form->Command1[0]->click();
    QVERIFY(!notice_in_read);
    QCOMPARE(s.runs().size(), 3);
}

// Closed while the writer or its check runs: both are left to end on their own, and
// nothing more comes of the set, not even a message of a write that went wrong.
void TransfersTest::closing_ends_the_set_untold_data() {
    QTest::addColumn<QString>("options");
    QTest::addColumn<bool>("in_the_check");
    QTest::addColumn<QStringList>("runs");
    QTest::newRow("during the writer") << "" << false << QStringList{"romburn"};
    QTest::newRow("during a writer that fails") << ",absent" << false << QStringList{"romburn"};
    QTest::newRow("during the check") << ",wp" << true << QStringList{"romburn", "romdump"};
}

void TransfersTest::closing_ends_the_set_untold() {
    QFETCH(QString, options);
    QFETCH(bool, in_the_check);
    QFETCH(QStringList, runs);
    Station s(options);
    s.change_the_factory_image();
    s.form->show();
    Station::write(s.file("hold"), {});
    s.form->Command1[3]->click();
    if (in_the_check) {
        QVERIFY(QFile::remove(s.file("hold")));
        connect(s.form->writer(), &ToolProcess::ended, this,
                [&] { Station::write(s.file("hold"), {}); });
        QTRY_VERIFY_WITH_TIMEOUT(s.form->checker(), 30000);
    }
    s.form->close();
    QVERIFY(!s.form->writing->isVisible());
    QVERIFY(QFile::remove(s.file("hold")));
    const ToolProcess* last = in_the_check ? s.form->checker() : s.form->writer();
    QTRY_VERIFY_WITH_TIMEOUT(!last->running(), 30000);
    QTest::qWait(200); // past the wait before a check

    QCOMPARE(s.runs(), runs);
    QVERIFY(s.messages.isEmpty());
    QVERIFY(!s.form->writing->isVisible());
    QVERIFY(s.form->checker() == nullptr || !s.form->checker()->running());
}

// A 24C01 stores the last cell for up to 10 ms after the writer's end, answering
// nothing: the check's reader never starts before that is over.
void TransfersTest::the_check_waits_a_whole_write_cycle_from_the_writers_end() {
    Station s;
    s.change_the_factory_image();
    s.form->Command1[3]->click();
    QVERIFY(s.form->writer());
    QElapsedTimer since_end;
    connect(s.form->writer(), &ToolProcess::ended, this, [&] { since_end.start(); });
    // Looks at every turn of the event loop for the check's reader.
    std::chrono::nanoseconds waited{-1};
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (s.form->checker() != nullptr && waited.count() < 0) {
            waited = std::chrono::nanoseconds(since_end.nsecsElapsed());
        }
    });
    watch.start(0);
    s.wait_for_set();
    watch.stop();

    QVERIFY(s.messages.isEmpty());
    QVERIFY2(waited >= std::chrono::milliseconds(10),
             qPrintable(QStringLiteral("the check started %1 µs after the writer's end")
                            .arg(waited.count() / 1000)));
}

// The check's reader that could not store what it read leaves temp.dat as the window
// cleared it: an earlier read there, even one of the very image set, is never compared
// as if it came from the switch.
void TransfersTest::a_check_whose_reader_stored_nothing_finds_no_earlier_read() {
    Station s;
    const QByteArray changed = s.change_the_factory_image();
    Station::write(s.file("temp.dat"), changed);
    s.replace_tool("romdump", "#!/bin/sh\necho 'Open failed'\n");
    s.form->Command1[3]->click();
    s.wait_for_set();

    QCOMPARE(s.messages.size(), 1);
    QVERIFY2(s.messages[0].second.startsWith(
                 QStringLiteral("交换机中的VLAN配置与设置的不同，VLAN配置没有正确写入!")),
             qPrintable(s.messages[0].second));
    QVERIFY(!s.notice_shows(kWriteChecked));
    QCOMPARE(contents(s.file("temp.dat")), filled(kImageSize, 0));
}

// Closed while the set waits for the last write cycle: the check that was to come never
// starts.
void TransfersTest::closing_during_the_wait_starts_no_check() {
    Station s;
    s.change_the_factory_image();
    s.form->write_settle = std::chrono::milliseconds(300);
    s.form->show();
    s.form->Command1[3]->click();
    QVERIFY(s.form->writer());
    bool waiting_at_close = false;
    connect(s.form->writer(), &ToolProcess::ended, this, [&] {
        waiting_at_close = s.form->setstep() == SetStep::Settling;
        s.form->close();
    });
    QTRY_VERIFY_WITH_TIMEOUT(!s.form->writer()->running(), 30000);
    QTest::qWait(500); // past the wait before the check

    QVERIFY(waiting_at_close);
    QCOMPARE(s.runs(), QStringList{"romburn"});
    QVERIFY(s.form->checker() == nullptr);
    QVERIFY(s.messages.isEmpty());
}
