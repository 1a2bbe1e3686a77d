// The read command: the runs of romdump, its pauses and the signature test.
#include "operator.h"
#include "station.h"
#include "transfers_test.h"

#include <QDir>
#include <QPushButton>
#include <QRect>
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

    QCOMPARE(s.runs(), QStringList{"romdump 0x378"});
    QCOMPARE(contents(s.file("probe.txt")).split('\n').first(), s.apppath.toUtf8());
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
    QCOMPARE(s.runs(), QStringList(7, "romdump 0x378") << "romdump 0x378 --probe");
    QCOMPARE(s.pauses, QList<std::int32_t>(6, 2000));
    QCOMPARE(s.messages, (QList<std::pair<QString, QString>>{{kNoticeTitle, message}}));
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
    QCOMPARE(s.messages, (QList<std::pair<QString, QString>>{{kNoticeTitle, kNoAnswer}}));
    QCOMPARE(s.messages.size(), 1);
    QCOMPARE(field_texts(*s.form), QStringList(kTddataCount, QString()));
    QCOMPARE(contents(s.file("temp.dat")), QByteArray(kImageSize, 0));
}
