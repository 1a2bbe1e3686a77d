// SPDX-License-Identifier: GPL-2.0-or-later
// The read command: the runs of romdump, its pauses and the signature test.
#include "operator.h"
#include "station.h"
#include "transfers_test.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <fstream>
#include <utility>

using namespace q7352;
using namespace q7352::testing;

void TransfersTest::read_loads_the_switch_image() {
    Station s;
    const QByteArray image = switch_image();
    Station::write(s.file("switch.bin"), image);
    Station::write(s.file("temp.dat"), filled(200, 0x77));
    QPoint expected_at;
    bool progress_shown = false;
    QRect progress_geometry;
    s.during_pause = [&] {
        const QRect outer = s.form->frameGeometry();
        expected_at = progressposition(outer.x() * 15, outer.y() * 15, outer.width() * 15,
                                       outer.height() * 15);
        progress_shown = s.form->progress->isVisible();
        progress_geometry = s.form->progress->geometry();
    };
    s.form->show();
    s.form->Command1[0]->click();

    QCOMPARE(s.runs(), QStringList{"romdump"}); // in apppath, where runs.txt is written
    QCOMPARE(s.pauses, QList<std::int32_t>{2000});
    QVERIFY(progress_shown);
    QCOMPARE(progress_geometry, QRect(expected_at, QSize(320, 50)));
    QVERIFY(!s.form->progress->isVisible());
    QVERIFY(s.messages.isEmpty());

    for (int i = 0; i < static_cast<int>(kImageSize); ++i) {
        QCOMPARE(field_texts(*s.form)[i], text_of(at(image, i)));
    }
    verify_matrix_follows(*s.form, image);
    QVERIFY(s.frames_shown());
    // The zero fill and the reader write over the first 128 bytes only.
    QCOMPARE(contents(s.file("temp.dat")), image + filled(72, 0x77));
    QCOMPARE(QDir::currentPath(), s.apppath);
}

void TransfersTest::read_without_the_signature_gives_up_after_seven_runs_data() {
    QTest::addColumn<QString>("options");
    QTest::addColumn<QByteArray>("cells"); // the switch's EEPROM, when it answers
    QTest::addColumn<QString>("message");  // after the probe: no chip, or one without 55 99
    QByteArray swapped = switch_image();
    std::swap(swapped[0], swapped[1]);
    QByteArray second_wrong = switch_image();
    second_wrong[1] = '\x98';
    QTest::newRow("no switch") << ",absent" << QByteArray() << kNoAnswer;
    QTest::newRow("blank") << "" << filled(kImageSize, 0xFF) << kBlankChip;
    QTest::newRow("99 55") << "" << swapped << kBlankChip;
    QTest::newRow("55 98") << "" << second_wrong << kBlankChip;
}

void TransfersTest::read_without_the_signature_gives_up_after_seven_runs() {
    QFETCH(QString, options);
    QFETCH(QByteArray, cells);
    QFETCH(QString, message);
    Station s(options);
    if (!cells.isEmpty()) {
        Station::write(s.file("switch.bin"), cells);
    }
    bool buttons_enabled_in_pause = true;
    s.during_pause = [&] {
        buttons_enabled_in_pause =
            s.form->Command1[0]->isEnabled() || s.form->Command1[3]->isEnabled();
        // Chosen during the pause: refused, neither a second read nor a writer.
        s.form->Command1_Click(0);
        s.form->Command1_Click(3);
    };
    s.form->Command1_Click(0);

    // Seven runs, then the probe once, started as the reader is.
    QCOMPARE(s.runs(), QStringList(7, "romdump") << "romdump --probe");
    QCOMPARE(s.pauses, QList<std::int32_t>(6, 2000));
    QCOMPARE(s.messages,
             (QList<std::pair<QString, QString>>{{kNoticeTitle, Station::on_port(message)}}));
    QVERIFY(!s.progress_shown_at_message);
    QVERIFY(!buttons_enabled_in_pause);
    QVERIFY(!QFile::exists(s.file("97.dat")));
    QCOMPARE(field_texts(*s.form), QStringList(kTddataCount, QString()));
    QVERIFY(s.frames_shown());
    QVERIFY(s.form->Command1[0]->isEnabled());
    QVERIFY(s.form->Command1[3]->isEnabled());
}

void TransfersTest::a_stale_temp_dat_is_not_taken_for_a_read() {
    Station s;
    Station::write(s.file("temp.dat"), switch_image());
    // A reader that ends well but writes nothing: the probe in romdump's place.
    QVERIFY(QFile::remove(s.file("romdump")));
    QVERIFY(QFile::link(TOOL_PROBE, s.file("romdump")));
    s.form->win9x = true;
    s.form->Command1_Click(0);

    // One line a run, the seven without arguments, and the probe, which ends as for a
    // configured switch: a read of such a switch can only have failed on the way.
    QCOMPARE(contents(s.file("runs.txt")).count('\n'), 8);
    QCOMPARE(s.messages,
             (QList<std::pair<QString, QString>>{{kNoticeTitle, Station::on_port(kNoAnswer)}}));
    QCOMPARE(s.messages.size(), 1);
    QCOMPARE(field_texts(*s.form), QStringList(kTddataCount, QString()));
    QCOMPARE(contents(s.file("temp.dat")), QByteArray(kImageSize, 0));
}

// On Linux the port decides how the tools start, never the choice: "Win xp" reads the
// simulated switch as "Win98" does, on a port remembered with q7352 port or given in
// Q7352_PORT, the reader started by the window itself with that port in its Q7352_PORT
// and the read's notice naming it.
void TransfersTest::every_choice_reads_the_port_it_is_given_data() {
    QTest::addColumn<bool>("win9x");
    QTest::addColumn<bool>("remembered");
    QTest::newRow("Win xp, remembered") << false << true;
    QTest::newRow("Win98, remembered") << true << true;
    QTest::newRow("Win xp, Q7352_PORT") << false << false;
    QTest::newRow("Win98, Q7352_PORT") << true << false;
}

void TransfersTest::every_choice_reads_the_port_it_is_given() {
    QFETCH(bool, win9x);
    QFETCH(bool, remembered);
    Station s;
    const QByteArray port = qgetenv("Q7352_PORT");
    const QByteArray config = QFile::encodeName(s.scratch.filePath("config"));
    if (remembered) {
        QVERIFY(QDir().mkpath(s.scratch.filePath("config/q7352")));
        std::ofstream(s.scratch.filePath("config/q7352/port").toStdString())
            << port.toStdString() << " \r\n";
        qunsetenv("Q7352_PORT");
    }
    qputenv("XDG_CONFIG_HOME", config);
    const QByteArray image = switch_image();
    Station::write(s.file("switch.bin"), image);
    s.form->win9x = win9x;
    QString notice;
    s.during_pause = [&] { notice = s.form->progress->Label2->text(); };
    s.form->Command1_Click(0);
    qunsetenv("XDG_CONFIG_HOME");

    QCOMPARE(s.messages, (QList<std::pair<QString, QString>>{}));
    QCOMPARE(contents(s.file("temp.dat")), image);
    QCOMPARE(s.runs(), QStringList{"romdump"}); // never through allowio
    QCOMPARE(s.ports(), QStringList{QFile::decodeName(port)});
    QCOMPARE(notice, "正在从 " + QFile::decodeName(port) + " 读取…");
}

// Nothing set, nothing remembered: the tools' default port, ppdev's first, which needs no
// allowio, for the NT family as for Win98. The failure names it.
void TransfersTest::an_unset_port_is_the_default_for_every_choice_data() {
    QTest::addColumn<bool>("win9x");
    QTest::newRow("Win xp") << false;
    QTest::newRow("Win98") << true;
}

void TransfersTest::an_unset_port_is_the_default_for_every_choice() {
    QFETCH(bool, win9x);
    Station s;
    qunsetenv("Q7352_PORT");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(s.scratch.filePath("no config")));
    s.form->win9x = win9x;
    s.form->Command1_Click(0);
    qunsetenv("XDG_CONFIG_HOME");

    QVERIFY(!s.runs().isEmpty());
    QCOMPARE(s.runs(), QStringList(s.runs().size(), "romdump"));
    QCOMPARE(s.ports(), QStringList(s.runs().size(), "ppdev:/dev/parport0"));
    QCOMPARE(s.messages.size(), 1);
    QVERIFY2(s.messages[0].second.contains("\n端口: ppdev:/dev/parport0 (用 q7352 port 更改)"),
             qPrintable(s.messages[0].second));
}

// A remembered port that cannot be taken, its first line empty, is told before anything
// runs, for a read and a set alike: never taken for the default port.
void TransfersTest::a_remembered_port_that_cannot_be_taken_is_told_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("read") << 0;
    QTest::newRow("set") << 3;
}

void TransfersTest::a_remembered_port_that_cannot_be_taken_is_told() {
    QFETCH(int, command);
    Station s;
    qunsetenv("Q7352_PORT");
    QVERIFY(QDir().mkpath(s.scratch.filePath("config/q7352")));
    const QString remembered = s.scratch.filePath("config/q7352/port");
    Station::write(remembered, "\nsim:/s/sw.bin\n");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(s.scratch.filePath("config")));
    s.load(switch_image());
    s.form->Command1_Click(command);
    qunsetenv("XDG_CONFIG_HOME");

    QCOMPARE(s.messages,
             (QList<std::pair<QString, QString>>{
                 {kNoticeTitle, "不知道该用哪个端口，请用 q7352 port SETTING 选择端口!\n"
                                "cannot read the remembered port in " +
                                    remembered +
                                    ": its first line is empty, where the setting belongs"}}));
    QVERIFY(s.runs().isEmpty());
    QVERIFY(s.form->progress == nullptr);
    QVERIFY(s.form->writer() == nullptr);
    QVERIFY(!s.form->setting());
}
