// SPDX-License-Identifier: GPL-2.0-or-later
// The history of the window's sets: the image that the switch held before each, never the
// fields, kept before the writer starts; a history that cannot be written stops the set;
// a kept entry loads as any image file.
#include "history/history.h"
#include "operator.h"
#include "station.h"
#include "testbed/child_process.h"
#include "transfers_test.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace q7352;
using namespace q7352::testing;

namespace {

const QString kNotKept =
    QStringLiteral("无法把交换机原有的VLAN配置保存到历史记录中，没有写入交换机!");

QStringList runs_of_a_read(int runs) {
    return QStringList(runs, QStringLiteral("romdump"));
}

} // namespace

// Read and then edited, or loaded from a file: the entry holds what the switch held, read
// now when the window has no read of its port. A switch that never shows the signature is
// kept as such, and the set goes on.
void TransfersTest::the_set_keeps_the_switchs_image_not_its_fields_data() {
    QTest::addColumn<bool>("read_first");
    QTest::addColumn<bool>("saved"); // the fields saved over temp.dat then
    QTest::addColumn<QByteArray>("cells");
    QTest::addColumn<int>("reader_runs"); // before the writer
    QTest::addColumn<int>("kind");
    const int configured = static_cast<int>(BeforeImage::Configured);
    QTest::newRow("read, then edited") << true << false << switch_image() << 1 << configured;
    QTest::newRow("read, edited and saved over temp.dat")
        << true << true << switch_image() << 2 << configured;
    QTest::newRow("loaded") << false << false << switch_image() << 1 << configured;
    QTest::newRow("loaded, a blank chip") << false << false << filled(kImageSize, 0xFF) << 7
                                          << static_cast<int>(BeforeImage::Unsigned);
}

void TransfersTest::the_set_keeps_the_switchs_image_not_its_fields() {
    QFETCH(bool, read_first);
    QFETCH(bool, saved);
    QFETCH(QByteArray, cells);
    QFETCH(int, reader_runs);
    QFETCH(int, kind);
    Station s;
    Station::write(s.at("switch.bin"), cells);
    if (read_first) {
        s.form->Command1_Click(kReadFromSwitch);
        s.form->Check1[1]->click();
        if (saved) {
            s.answers.push_back(s.file("temp.dat"));
            s.form->Command1_Click(kSaveToFile);
        }
    } else {
        s.load(factory_image());
    }
    const QStringList fields = field_texts(*s.form);
    s.form->Command1[kSetToSwitch]->click();
    s.wait_for_set();

    QVERIFY(s.messages.isEmpty());
    QCOMPARE(field_texts(*s.form), fields); // a read made by the set changes no field
    const QStringList set_runs{"romburn", "romdump"};
    QCOMPARE(s.runs(), runs_of_a_read(reader_runs) + set_runs);
    const QByteArray written = contents(s.file("97.dat"));
    QCOMPARE(contents(s.at("switch.bin")), written);
    const std::vector<HistoryEntry> kept = History().entries();
    QCOMPARE(kept.size(), 1u);
    QCOMPARE(history_image(kept[0]), cells);
    QCOMPARE(kept[0].writer, HistoryWriter::Window);
    QCOMPARE(QString::fromStdString(kept[0].port), qEnvironmentVariable("Q7352_PORT"));
    QCOMPARE(static_cast<int>(kept[0].kind), kind);

    // Set again: the check's read is the image kept, and the switch is not read first.
    s.form->Check1[2]->click();
    s.form->Command1[kSetToSwitch]->click();
    s.wait_for_set();
    QCOMPARE(s.runs(), runs_of_a_read(reader_runs) + set_runs + set_runs);
    const std::vector<HistoryEntry> after = History().entries();
    QCOMPARE(after.size(), 2u);
    QCOMPARE(history_image(after[1]), written);
}

// A write that stopped half-way left the switch holding part of it: the next set keeps
// that, read anew, not the image read before the first.
void TransfersTest::a_set_after_a_broken_write_keeps_what_the_switch_holds_then() {
    Station s(",fail-after=10");
    s.change_the_factory_image();
    s.form->Command1[kSetToSwitch]->click();
    s.wait_for_set();
    QCOMPARE(s.messages.size(), 1); // the switch stopped answering
    const QByteArray halfway = contents(s.at("switch.bin"));
    QVERIFY(halfway != factory_image());

    s.form->Command1[kSetToSwitch]->click();
    s.wait_for_set();
    QCOMPARE(s.runs(), (QStringList{"romburn", "romdump", "romburn"}));
    const std::vector<HistoryEntry> kept = History().entries();
    QCOMPARE(kept.size(), 2u);
    QCOMPARE(history_image(kept[0]), factory_image());
    QCOMPARE(history_image(kept[1]), halfway);
}

// Nothing goes to the switch, and the operator is told why: the history's own line under
// the window's sentence and the port.
void TransfersTest::a_history_that_cannot_be_written_stops_the_set_data() {
    QTest::addColumn<bool>("closed"); // a folder the user may not write, else one under a file
    QTest::newRow("under a regular file") << false;
    QTest::newRow("in a folder closed to the user") << true;
}

void TransfersTest::a_history_that_cannot_be_written_stops_the_set() {
    QFETCH(bool, closed);
    if (closed && ::geteuid() == 0) {
        // Root writes in any folder: the row runs again as an ordinary user.
        const QString row = QStringLiteral("a_history_that_cannot_be_written_stops_the_set:%1")
                                .arg(QTest::currentDataTag());
        QTemporaryDir scratch;
        const std::filesystem::path folder(QFile::encodeName(scratch.path()).toStdString());
        ChildSpec child{test_program_folder() / "transfers_test",
                        {row.toStdString()},
                        folder,
                        {{"QT_QPA_PLATFORM", "offscreen"}},
                        {}};
        if (!run_as_ordinary_user(child, folder)) {
            QSKIP("root writes in any folder, and there is no user nobody");
        }
        const ChildResult result = run_child(child);
        const std::string passed =
            "PASS   : TransfersTest::" + row.section(':', 0, 0).toStdString() + '(' +
            QTest::currentDataTag() + ')';
        QVERIFY2(result.status == 0 && result.out.find(passed) != std::string::npos,
                 (result.out + result.err).c_str());
        return;
    }
    Station s;
    s.change_the_factory_image();
    const QString state = s.scratch.filePath("state");
    if (closed) {
        QVERIFY(QDir().mkpath(state));
        QVERIFY(QFile::setPermissions(state, QFile::ReadOwner | QFile::ExeOwner));
    } else {
        Station::write(state, {});
    }
    qputenv("XDG_STATE_HOME", QFile::encodeName(state + "/below"));
    s.form->Command1[kSetToSwitch]->click();

    QVERIFY(s.form->writer() == nullptr);
    QVERIFY(!s.form->setting());
    QCOMPARE(s.messages.size(), 1);
    const QStringList lines = s.messages[0].second.split('\n');
    QCOMPARE(lines.value(0), kNotKept);
    QVERIFY2(lines.value(2).contains("cannot keep the switch's image in the history"),
             qPrintable(s.messages[0].second));
    QCOMPARE(s.messages[0].second, Station::on_port(kNotKept, lines.mid(2).join('\n')));
    QVERIFY(s.runs().isEmpty());
    QCOMPARE(contents(s.at("switch.bin")), factory_image());
    QVERIFY(s.form->Command1[kReadFromSwitch]->isEnabled());
    QVERIFY(s.form->Command1[kSetToSwitch]->isEnabled());
    QFile::setPermissions(state, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The load dialog offers the history folder, and an entry chosen there loads as any image
// file does.
void TransfersTest::a_kept_entry_loads_through_the_load_dialog() {
    Station s;
    s.change_the_factory_image();
    s.form->Command1[kSetToSwitch]->click();
    s.wait_for_set();
    const std::vector<HistoryEntry> kept = History().entries();
    QCOMPARE(kept.size(), 1u);
    const QString folder = QFile::decodeName(History().folder().c_str());
    const QString entry = folder + '/' + QString::fromStdString(kept[0].file);

    s.form->prompts.open_file = standard_prompts().open_file;
    QList<QUrl> places;
    QTimer look;
    connect(&look, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        look.stop();
        places = dialog->sidebarUrls();
        dialog->setDirectory(folder);
        dialog->selectFile(entry);
        static_cast<QDialog*>(dialog)->accept(); // as the open button does
    });
    look.start(10);
    s.form->Command1_Click(kLoadFromFile);

    QVERIFY(!look.isActive());
    QVERIFY2(places.contains(QUrl::fromLocalFile(folder)),
             qPrintable(QUrl::toStringList(places).join(' ')));
    QCOMPARE(field_texts(*s.form), texts_after_loading(factory_image()));
    QVERIFY(s.messages.isEmpty());
}
