// SPDX-License-Identifier: GPL-2.0-or-later
// The set command: what it stages and writes, what it refuses to write, and what it tells
// of the write.
#include "operator.h"
#include "panel/application.h"
#include "station.h"
#include "testbed/i2c/fake_i2c_board.h"
#include "transfers_test.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <optional>
#include <string>
#include <vector>

using namespace q7352;
using namespace q7352::testing;

namespace {

const QString kStoppedAnswering = QStringLiteral("交换机停止了应答，其中可能已有部分新的VLAN配置!"
                                                 "请检查交换机连接是否正确，然后重新设置到交换机!");
const QString kCompleted = QStringLiteral(
    "文件中没有单元 54 至 127，已从交换机读取这些单元，连同文件中的单元一起设置到交换机。");
const QString kReadFirst = QStringLiteral(
    "窗口中没有完整的VLAN配置，请先从交换机读取，或从文件加载完整的配置(例如 factory.dat)!");
const QString kNoSignature = QStringLiteral(
    "单元 0、1 不是标志 55 99，这不是交换机的VLAN配置!请从交换机读取或从文件重新加载!");

const QString kReadBrokeOff =
    QStringLiteral("romdump 读取交换机时中断，没有读到全部单元，读到的内容没有采用!"
                   "请检查交换机连接是否正确，然后再试!");

// An adapter whose transfers fail after the first: a read breaks off at cell 32.
const AdapterSpec kFailingBridge{.number = 0,
                                 .name = "fake failing bridge",
                                 .kind = AdapterKind::SmbusI2cBlock,
                                 .faults = {"fail-after 1"}};

// The window's tools run on a fake board's adapter while it stands: its environment is the
// window's, as it was again afterwards.
class BoardEnvironment {
public:
    explicit BoardEnvironment(const ChildSpec& tool) {
        for (const auto& [name, value] : tool.environment) {
            before_.emplace_back(name, qEnvironmentVariableIsSet(name.c_str())
                                           ? std::optional(qgetenv(name.c_str()))
                                           : std::nullopt);
            qputenv(name.c_str(), QByteArray::fromStdString(*value));
        }
    }
    ~BoardEnvironment() {
        for (const auto& [name, value] : before_) {
            value ? qputenv(name.c_str(), *value) : qunsetenv(name.c_str());
        }
    }
    BoardEnvironment(const BoardEnvironment&) = delete;
    BoardEnvironment& operator=(const BoardEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<QByteArray>>> before_;
};
// The message of a writer that stopped at cell, with romburn's own line under it.
// The message of a writer that stopped at cell, for the port of the run.
QString stopped_at(int cell) {
    return Station::on_port(
        kStoppedAnswering,
        QStringLiteral("romburn: the EEPROM did not acknowledge cell %1 (0x%2) within 20 ms")
            .arg(cell)
            .arg(cell, 0, 16));
}

QString bad_fields(const QString& cells) {
    return QStringLiteral("单元 %1 不是两位十六进制数，请在编辑模式中改正后再设置到交换机!")
        .arg(cells);
}

} // namespace

void TransfersTest::set_stages_all_fields_and_writes_the_switch() {
    Station s;
    QByteArray loaded(kImageSize, 0);
    for (int i = 0; i < loaded.size(); ++i) {
        loaded[i] = static_cast<char>(0xFF - i);
    }
    loaded.replace(0, 2, bytes_of({0x55, 0x99})); // a set goes ahead only with the signature
    s.read_as_it_stood(factory_image());          // the image the set keeps before writing over it
    s.load(loaded);
    Station::write(s.file("97.dat"), filled(200, 0x11));
    Station::write(s.file("hold"), {});
    s.form->Command1[3]->click();

    QVERIFY(s.form->writer() && s.form->writer()->running());
    QByteArray staged(kImageSize, 0);
    for (int i = 0; i < staged.size(); ++i) {
        staged[i] = static_cast<char>(hex2tint(field_texts(*s.form)[i].toStdU16String()));
    }
    QCOMPARE(contents(s.file("97.dat")), staged + filled(72, 0x11));

    // While the writer runs, neither a read nor a second write starts.
    QVERIFY(!s.form->Command1[0]->isEnabled());
    QVERIFY(!s.form->Command1[3]->isEnabled());
    s.form->Command1_Click(0);
    s.form->Command1_Click(3);
    QVERIFY(!s.form->progress->isVisible()); // and the runs below are the set's alone
    QVERIFY(QFile::remove(s.file("hold")));
    s.wait_for_set();

    QCOMPARE(s.runs(), (QStringList{"romburn", "romdump"}));
    QCOMPARE(contents(s.file("switch.bin")), staged);
    QVERIFY(s.form->Command1[0]->isEnabled());
    QVERIFY(s.form->Command1[3]->isEnabled());
}

void TransfersTest::read_click_set_read_changes_exactly_that_byte() {
    Station s;
    const QByteArray factory = factory_image();
    Station::write(s.file("switch.bin"), factory);
    s.use_the_real_allowio();
    s.form->Command1_Click(0);
    QCOMPARE(field_texts(*s.form), texts_after_loading(factory));

    s.form->Check1[1]->click(); // port 2 leaves port 1's VLAN
    s.form->Command1_Click(3);
    s.wait_for_set();
    s.form->Command1_Click(0);

    QByteArray changed = factory;
    changed[static_cast<int>(kFirstPortmaskAddress)] = '\xFE';
    QCOMPARE(contents(s.file("switch.bin")), changed);
    QCOMPARE(field_texts(*s.form)[kFirstPortmaskAddress], QStringLiteral("FE"));
    QVERIFY(!s.form->Check1[1]->isChecked());
    QVERIFY(s.messages.isEmpty());
}

// What a set ends in, with the real tools on the switch as the options make it. The
// notice is down before any message; only a written chip is read back.
void TransfersTest::set_tells_what_became_of_the_write_data() {
    QTest::addColumn<QString>("options");
    QTest::addColumn<int>("stopped_cell"); // the cell the writer stopped at; -1: it did not
    QTest::addColumn<QString>("message");  // else none: the confirmation stands instead
    QTest::addColumn<QStringList>("runs");
    QTest::addColumn<bool>("stored"); // the switch holds the new image
    const QStringList both{"romburn", "romdump"};
    QTest::newRow("a good write") << "" << -1 << QString() << both << true;
    // A last cycle nearly as long as the writer waits for one: read back before it is
    // over, the chip would answer nothing.
    QTest::newRow("a chip slow to store") << ",twr=15" << -1 << QString() << both << true;
    QTest::newRow("no switch") << ",absent" << 0 << QString() << QStringList{"romburn"} << false;
    QTest::newRow("a chip that fails")
        << ",fail-after=10" << 10 << QString() << QStringList{"romburn"} << false;
    QTest::newRow("a write-protected chip")
        << ",wp" << -1
        << QStringLiteral("交换机中的VLAN配置与设置的不同，VLAN配置没有正确写入!\n"
                          "也可能是另一个程序在设置期间写入了交换机!\n"
                          "单元 2: 设置为 01，读出为 00\n"
                          "单元 13: 设置为 FE，读出为 FF\n"
                          "请重新设置到交换机!")
        << both << false;
}

void TransfersTest::set_tells_what_became_of_the_write() {
    QFETCH(QString, options);
    QFETCH(int, stopped_cell);
    QFETCH(QString, message);
    QFETCH(QStringList, runs);
    QFETCH(bool, stored);
    Station s(options);
    const QByteArray changed = s.change_the_factory_image();
    const QStringList fields = field_texts(*s.form);
    s.form->show();
    s.form->Command1[3]->click();
    QVERIFY(s.notice_shows(kWritingNotice));
    s.wait_for_set();

    if (stopped_cell >= 0) {
        QCOMPARE(s.messages,
                 (QList<std::pair<QString, QString>>{{kNoticeTitle, stopped_at(stopped_cell)}}));
    } else if (message.isEmpty()) {
        QCOMPARE(s.messages, (QList<std::pair<QString, QString>>{}));
        QVERIFY(s.notice_shows(kWriteChecked));
    } else {
        QCOMPARE(s.messages,
                 (QList<std::pair<QString, QString>>{{kNoticeTitle, Station::on_port(message)}}));
    }
    if (!message.isEmpty() || stopped_cell >= 0) {
        QVERIFY(!s.notice_shown_at_message);
        QVERIFY(!s.form->writing->isVisible());
    }
    QCOMPARE(s.runs(), runs);
    QCOMPARE(contents(s.file("97.dat")), changed);
    QCOMPARE(contents(s.file("switch.bin")) == changed, stored);
    QCOMPARE(field_texts(*s.form), fields);
    QVERIFY(s.form->Command1[0]->isEnabled());
    QVERIFY(s.form->Command1[3]->isEnabled());
}

// The tools on an I²C adapter instead of the port: the set writes the switch and its
// check reads it back, through the fake i2c-dev driver that the tools inherit.
void TransfersTest::set_checks_the_switch_over_an_i2c_adapter() {
    const FakeI2cBoard board({{0, "fake USB bridge", AdapterKind::PlainI2c}});
    Station s;
    s.form->win9x = true;
    const QByteArray changed = s.change_the_factory_image();
    Station::write(board.cells(0), factory_image());
    {
        const BoardEnvironment on_board(board.program({}, "fake USB bridge"));
        s.form->show();
        s.form->Command1[3]->click();
        s.wait_for_set();
    }

    QCOMPARE(s.messages, (QList<std::pair<QString, QString>>{}));
    QVERIFY(s.notice_shows(kWriteChecked));
    QCOMPARE(contents(board.cells(0)), changed);
    // The board's switch, another port than the one read, is read first: the writer and
    // the check follow.
    QCOMPARE(i2c_calls_by_run(board.record()).size(), 3u);
    // The board's environment puts the history in its folder.
    const History history(board.folder() / "state" / "q7352" / "history");
    const std::vector<HistoryEntry> kept = history.entries();
    QCOMPARE(kept.size(), 1u);
    QCOMPARE(history_image(kept[0], history), factory_image());
}

// On an adapter that breaks down after the first block of a read, the read and the set's
// check are told as a read that broke off: nothing of it is taken, the fields keep their
// texts, and the read is not tried again.
void TransfersTest::a_read_or_check_that_breaks_off_is_told_and_keeps_the_fields_data() {
    QTest::addColumn<int>("command"); // Command1's index
    QTest::addColumn<int>("tool_runs");
    QTest::newRow("read") << 0 << 1;
    QTest::newRow("set") << 3 << 2; // the writer and the check
}

void TransfersTest::a_read_or_check_that_breaks_off_is_told_and_keeps_the_fields() {
    QFETCH(int, command);
    QFETCH(int, tool_runs);
    const FakeI2cBoard board({kFailingBridge});
    Station s;
    s.form->win9x = true;
    Station::write(board.cells(0), factory_image());
    QByteArray changed;
    QStringList fields;
    QString port; // the board's, which the failure names
    {
        const BoardEnvironment on_board(board.program({}, "0"));
        port = qEnvironmentVariable("Q7352_PORT");
        changed = s.change_the_factory_image(); // read from the board before it broke down
        fields = field_texts(*s.form);
        s.form->show();
        s.form->Command1[command]->click(); // a read is over when the click returns
        if (command == 3) {
            s.wait_for_set();
        }
    }

    // romdump's own two lines under the window's message.
    const QString said = QStringLiteral("port i2c:0: read failed: Input/output error\n"
                                        "romdump: the read broke off at cell 32; temp.dat holds "
                                        "zeros, not an image");
    QCOMPARE(s.messages, (QList<std::pair<QString, QString>>{
                             {kNoticeTitle, Station::on_port(kReadBrokeOff, said, port)}}));
    QCOMPARE(field_texts(*s.form), fields);
    QCOMPARE(contents(board.cells(0)), command == 3 ? changed : factory_image());
    QCOMPARE(static_cast<int>(i2c_calls_by_run(board.record()).size()), tool_runs);
    QVERIFY(s.form->Command1[0]->isEnabled());
    QVERIFY(s.form->Command1[3]->isEnabled());
}

// The window hands its language down to the tools it starts: under a Chinese window a read
// that breaks off shows romdump's own reason in Chinese, under an English one in English,
// whatever the language the test's own processes speak. The adapter's line before it is the
// link's own.
void TransfersTest::a_tools_reason_comes_in_the_windows_language_data() {
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("message"); // the window's sentence and its port line
    QTest::addColumn<QString>("reason");  // romdump's own line
    QTest::newRow("Chinese") << Language::Chinese
                             << kReadBrokeOff + QStringLiteral("\n端口: %1 (用 q7352 port 更改)")
                             << QStringLiteral(
                                    "romdump：读取在单元 32 处中断；temp.dat 中是零，不是镜像");
    QTest::newRow("English")
        << Language::English
        << QStringLiteral(
               "romdump broke off while reading the switch: not every cell was read, and "
               "nothing of the read was taken! Please check the switch's connection, "
               "then try again!\nPort: %1 (change it with q7352 port)")
        << QStringLiteral(
               "romdump: the read broke off at cell 32; temp.dat holds zeros, not an image");
}

void TransfersTest::a_tools_reason_comes_in_the_windows_language() {
    QFETCH(Language, language);
    QFETCH(QString, message);
    QFETCH(QString, reason);
    const FakeI2cBoard board({kFailingBridge});
    Station::write(board.cells(0), factory_image());
    // The tests' processes are pinned to the other language.
    speak(language == Language::Chinese ? Language::English : Language::Chinese);
    setup_application(*qApp, language);
    QStringList told;
    {
        Station s;
        s.form->win9x = true;
        const BoardEnvironment on_board(board.program({}, "0"));
        const QString port = qEnvironmentVariable("Q7352_PORT");
        s.change_the_factory_image(); // read from the board before it broke down
        s.form->Command1[0]->click();
        QCOMPARE(s.messages.size(), 1);
        told = s.messages[0].second.split('\n');
        QCOMPARE(told.mid(0, 2).join('\n'), message.arg(port));
    }
    setup_application(*qApp);
    speak(Language::English);
    QCOMPARE(told.size(), 4); // the sentence, the port, the adapter's line and romdump's
    QCOMPARE(told[3], reason);
}

// A set writes all 128 cells, so it goes ahead only when every field holds a byte that a
// read of the switch or a load brought in; edits since are fine. Refused, it stages,
// starts and writes nothing. Allowed, the hidden cells go back as the read or load left
// them.
void TransfersTest::a_set_writes_only_bytes_that_a_read_or_load_brought_data() {
    QTest::addColumn<bool>("read");  // the switch is read first
    QTest::addColumn<int>("loaded"); // then a file of this many bytes is loaded
    QTest::addColumn<bool>("allowed");
    QTest::newRow("before any read or load") << false << 0 << false;
    // The switch is read for the cells that the file does not hold.
    QTest::newRow("after loading a saved file") << false << 54 << true;
    QTest::newRow("after a read") << true << 0 << true;
    QTest::newRow("after loading a whole image") << false << 128 << true;
    QTest::newRow("after a read and a saved file") << true << 54 << true;
}

void TransfersTest::a_set_writes_only_bytes_that_a_read_or_load_brought() {
    QFETCH(bool, read);
    QFETCH(int, loaded);
    QFETCH(bool, allowed);
    Station s;
    const QByteArray factory = factory_image();
    const QByteArray image = switch_image();
    Station::write(s.file("switch.bin"), factory);
    if (read) {
        s.form->Command1_Click(0);
        QVERIFY(s.messages.isEmpty());
    }
    if (loaded > 0) {
        s.load(image.left(loaded));
    }
    s.form->Check1[1]->click(); // an edit
    const QStringList runs = s.runs();
    s.form->Command1[3]->click();
    const bool completed = !read && loaded > 0 && loaded < static_cast<int>(kImageSize);

    if (!allowed) {
        QCOMPARE(s.messages, (QList<std::pair<QString, QString>>{{kNoticeTitle, kReadFirst}}));
        QVERIFY(s.form->writer() == nullptr);
        QVERIFY(!s.form->setting());
        QVERIFY(!QFile::exists(s.file("97.dat")));
        QCOMPARE(s.runs(), runs);
        QCOMPARE(contents(s.file("switch.bin")), factory);
        QVERIFY(s.form->writing == nullptr);
        return;
    }
    s.wait_for_set();
    if (completed) {
        QCOMPARE(s.messages, (QList<std::pair<QString, QString>>{{kNoticeTitle, kCompleted}}));
        QCOMPARE(s.runs(), (runs + QStringList{"romdump", "romburn", "romdump"}));
    } else {
        QVERIFY(s.messages.isEmpty());
    }
    QByteArray staged(kImageSize, 0);
    for (int i = 0; i < staged.size(); ++i) {
        staged[i] = static_cast<char>(hex2tint(field_texts(*s.form)[i].toStdU16String()));
    }
    QCOMPARE(contents(s.file("switch.bin")), staged);
    QCOMPARE(staged.mid(kShownTddataCount),
             (read || completed ? factory : image).mid(kShownTddataCount));
    if (loaded > 0) { // the file's bytes, not the read's, past the edited one
        const int kept = loaded - kFirstPortmaskAddress - 1;
        QCOMPARE(staged.mid(kFirstPortmaskAddress + 1, kept),
                 image.mid(kFirstPortmaskAddress + 1, kept));
    }
    QCOMPARE(at(staged, kFirstPortmaskAddress) & 1, 0); // the edit
}

// A blank chip, all ff, never passes the read's signature test and is told as blank: the
// factory image that comes with the program is loaded and set instead, and from then on
// the switch reads.
void TransfersTest::a_blank_switch_is_set_up_from_the_factory_image() {
    QCOMPARE(contents(QStringLiteral(FACTORY_IMAGE)), factory_image());
    Station s;
    Station::write(s.file("switch.bin"), filled(kImageSize, 0xFF));
    s.form->Command1_Click(0);
    QCOMPARE(s.messages,
             (QList<std::pair<QString, QString>>{{kNoticeTitle, Station::on_port(kBlankChip)}}));
    s.messages.clear();

    s.answers.push_back(QStringLiteral(FACTORY_IMAGE));
    s.form->Command1_Click(1);
    s.form->Command1[3]->click();
    s.wait_for_set();
    QVERIFY(s.messages.isEmpty());
    QCOMPARE(contents(s.file("switch.bin")), factory_image());
    s.form->Command1_Click(0);
    QVERIFY(s.messages.isEmpty());
    QCOMPARE(field_texts(*s.form), texts_after_loading(factory_image()));
}

// Each field must hold the two digits of the byte that it, the flag and the matrix show,
// and fields 0 and 1 the signature that every read of the switch tests. Otherwise the
// first fields at fault are named, and nothing is staged, started or written.
void TransfersTest::a_set_refuses_fields_that_show_no_byte_data() {
    QTest::addColumn<QList<int>>("fields");
    QTest::addColumn<QString>("typed");   // into each of the fields, in edit mode
    QTest::addColumn<QString>("message"); // none: the set goes ahead
    QTest::newRow("one digit") << QList<int>{5} << "5" << bad_fields("5");
    // The row's boxes still show its loaded members: only two digits move them.
    QTest::newRow("a port mask of one digit") << QList<int>{13} << "0" << bad_fields("13");
    QTest::newRow("an empty field") << QList<int>{40} << "" << bad_fields("40");
    QTest::newRow("five fields of one digit")
        << QList<int>{30, 3, 4, 5, 6} << "1" << bad_fields("3、4、5、6 等");
    QTest::newRow("no signature") << QList<int>{0, 1} << "99" << kNoSignature;
    QTest::newRow("55 98") << QList<int>{1} << "98" << kNoSignature;
    QTest::newRow("lower-case digits") << QList<int>{3} << "ab" << QString();
}

void TransfersTest::a_set_refuses_fields_that_show_no_byte() {
    QFETCH(QList<int>, fields);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    Station s;
    s.load(switch_image());
    s.form->Command1[2]->click(); // edit mode
    for (const int i : fields) {
        erase(s.form->tddata[i]);
        type(s.form->tddata[i], typed);
        QCOMPARE(s.form->tddata[i]->text(), typed);
    }
    s.form->Command1[3]->click();

    if (message.isEmpty()) {
        s.wait_for_set();
        QVERIFY(s.messages.isEmpty());
        QCOMPARE(at(contents(s.file("switch.bin")), fields[0]), hex2tint(typed.toStdU16String()));
        return;
    }
    QCOMPARE(s.messages, (QList<std::pair<QString, QString>>{{kNoticeTitle, message}}));
    QVERIFY(s.form->writer() == nullptr);
    QVERIFY(!QFile::exists(s.file("97.dat")));
    QVERIFY(s.runs().isEmpty());
    QVERIFY(!QFile::exists(s.file("switch.bin")));
}

// A switch that stops answering in the middle of a write holds the new bytes in the cells
// before the one it failed on and the old ones after it: the message says that it may
// hold part of the new configuration, not that nothing was written.
void TransfersTest::a_switch_that_stops_answering_is_told_part_written() {
    Station s(",fail-after=15");
    const QByteArray factory = factory_image();
    const QByteArray image = switch_image();
    Station::write(s.file("switch.bin"), factory);
    s.load(image);
    s.form->Command1[3]->click();
    s.wait_for_set();

    QCOMPARE(s.messages, (QList<std::pair<QString, QString>>{{kNoticeTitle, stopped_at(15)}}));
    QCOMPARE(contents(s.file("switch.bin")), image.left(15) + factory.mid(15));
    QVERIFY(!s.form->writing->isVisible());
    QVERIFY(s.form->Command1[3]->isEnabled());
}

// A set chosen while the last one's confirmation still stands, that cannot stage its
// image or start its writer: the confirmation of the set before is down before the
// message, and does not stand over it as if this set too had been written.
void TransfersTest::a_set_that_cannot_start_takes_the_confirmation_down_data() {
    QTest::addColumn<QString>("missing");   // removed from apppath after the first set
    QTest::addColumn<QString>("directory"); // made a folder in apppath after the first set
    QTest::newRow("no romburn") << "romburn"
                                << "";
    QTest::newRow("97.dat unwritable") << ""
                                       << "97.dat";
}

void TransfersTest::a_set_that_cannot_start_takes_the_confirmation_down() {
    QFETCH(QString, missing);
    QFETCH(QString, directory);
    Station s;
    s.form->win9x = true;
    s.change_the_factory_image();
    s.form->show();
    s.form->Command1[3]->click();
    s.wait_for_set();
    QVERIFY(s.notice_shows(kWriteChecked));
    if (!missing.isEmpty()) {
        QVERIFY(QFile::remove(s.file(missing)));
    }
    if (!directory.isEmpty()) {
        QVERIFY(QFile::remove(s.file(directory)));
        QVERIFY(QDir().mkpath(s.file(directory)));
    }
    s.form->Command1[3]->click();

    QCOMPARE(s.messages.size(), 1);
    QVERIFY2(s.messages[0].second.contains(s.file(missing + directory)),
             qPrintable(s.messages[0].second));
    QVERIFY(!s.notice_shown_at_message);
    QVERIFY(!s.form->writing->isVisible());
}

// romburn ends with 0 when it found no 97.dat to read: nothing was written, so the set
// is told as ended unexpectedly, and no check reads the switch as if it were.
void TransfersTest::a_writer_that_found_no_image_is_no_write() {
    Station s;
    s.change_the_factory_image();
    const QByteArray before = contents(s.file("switch.bin"));
    Station::write(s.file("hold"), {});
    s.form->Command1[3]->click();
    QVERIFY(s.form->writer());
    // The writer, held in allowio's place, then finds a folder where 97.dat was.
    QVERIFY(QFile::remove(s.file("97.dat")));
    QVERIFY(QDir().mkpath(s.file("97.dat")));
    QVERIFY(QFile::remove(s.file("hold")));
    s.wait_for_set();
    QTest::qWait(100); // past the wait before a check

    QCOMPARE(s.messages, (QList<std::pair<QString, QString>>{
                             {kNoticeTitle, Station::on_port(QStringLiteral(
                                                "romburn 意外结束 (退出状态 0)，VLAN配置可能没有"
                                                "写入交换机!请重新设置!"))}}));
    QCOMPARE(s.runs(), QStringList{"romburn"});
    QVERIFY(s.form->checker() == nullptr);
    QCOMPARE(contents(s.file("switch.bin")), before);
}
