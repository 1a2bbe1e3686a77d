// SPDX-License-Identifier: GPL-2.0-or-later
// Read and set alike: the start folder the tools run in, and a tool that can't start,
// can't run, ends refused or finds the port in use.
#include "link/port.h"
#include "operator.h"
#include "station.h"
#include "transfers_test.h"

#include <QDir>
#include <QPushButton>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <optional>
#include <unistd.h>

using namespace q7352;
using namespace q7352::testing;

namespace {

const QString kFolderGone = QStringLiteral("启动文件夹已不存在，请在现有的文件夹中重新启动程序!");

// While this lives, the window's standard error is a pipe whose reader has gone, as when the
// launcher's log reader ended; SIGPIPE does what it does by default, ending the process.
class StandardErrorReaderGone {
public:
    StandardErrorReaderGone()
        : saved_(::dup(STDERR_FILENO)), default_(std::signal(SIGPIPE, SIG_DFL)) {
        int ends[2];
        QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
        ::close(ends[0]);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
    }
    ~StandardErrorReaderGone() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        std::signal(SIGPIPE, default_);
    }
    StandardErrorReaderGone(const StandardErrorReaderGone&) = delete;
    StandardErrorReaderGone& operator=(const StandardErrorReaderGone&) = delete;

private:
    int saved_;
    void (*default_)(int);
};

} // namespace

// A folder named on an old Latin-1 system: its byte 0xE9 is no valid UTF-8. temp.dat,
// 97.dat and the tools are found in that very folder, and the tools run in it.
void TransfersTest::a_start_folder_that_is_no_valid_text_is_used_as_it_is_data() {
    QTest::addColumn<bool>("win9x");
    QTest::newRow("directly") << true;
    QTest::newRow("through allowio") << false;
}

void TransfersTest::a_start_folder_that_is_no_valid_text_is_used_as_it_is() {
    QFETCH(bool, win9x);
    Station s({}, {.name = "lat\xE9n"});
    s.use_the_real_allowio();
    s.form->win9x = win9x;
    const QByteArray factory = factory_image();
    Station::write(s.at("switch.bin"), factory);
    s.form->Command1_Click(0);
    QCOMPARE(s.messages, (QList<std::pair<QString, QString>>{}));
    QCOMPARE(field_texts(*s.form), texts_after_loading(factory));
    QCOMPARE(contents(s.at("temp.dat")), factory);
    QCOMPARE(bytes_of(std::filesystem::current_path()), bytes_of(s.folder));

    s.form->Check1[1]->click(); // port 2 leaves port 1's VLAN
    s.form->Command1_Click(3);
    s.wait_for_set();
    QByteArray changed = factory;
    changed[static_cast<int>(kFirstPortmaskAddress)] = '\xFE';
    QCOMPARE(contents(s.at("97.dat")), changed);
    QCOMPARE(contents(s.at("switch.bin")), changed);
    QCOMPARE(s.messages, (QList<std::pair<QString, QString>>{}));
    QCOMPARE(bytes_of(std::filesystem::current_path()), bytes_of(s.folder));
}

// Started in a folder removed while the shell that started the window stood in it: a
// path built from the folder it no longer has would lie in the root folder. Each command
// that works in the folder says so in one message and writes nothing anywhere.
void TransfersTest::a_start_folder_gone_at_start_up_is_told_once_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("read") << 0;
    QTest::newRow("set") << 3;
    QTest::newRow("load") << 1;
    QTest::newRow("save") << 5;
}

void TransfersTest::a_start_folder_gone_at_start_up_is_told_once() {
    QFETCH(int, command);
    Station s({}, {.gone = true});
    QVERIFY(!std::filesystem::exists(s.folder));
    const QString chosen = s.scratch.filePath("chosen.bin");
    Station::write(chosen, switch_image());
    const QStringList scratch_before =
        QDir(s.scratch.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    const std::filesystem::path in_root[] = {"/97.dat", "/temp.dat"};
    bool in_root_before[std::size(in_root)];
    for (std::size_t i = 0; i < std::size(in_root); ++i) {
        in_root_before[i] = std::filesystem::exists(in_root[i]);
    }
    s.answers.push_back(chosen);
    s.form->Command1_Click(command);

    QCOMPARE(s.messages, (QList<std::pair<QString, QString>>{{kNoticeTitle, kFolderGone}}));
    QVERIFY(s.dialog_starts.isEmpty());
    QVERIFY(s.form->progress == nullptr);
    QVERIFY(s.pauses.isEmpty());
    QVERIFY(s.form->writer() == nullptr);
    QCOMPARE(field_texts(*s.form), QStringList(kTddataCount, QString()));
    QVERIFY(!s.frames_shown());
    QCOMPARE(contents(chosen), switch_image());
    QCOMPARE(QDir(s.scratch.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             scratch_before);
    for (std::size_t i = 0; i < std::size(in_root); ++i) {
        QCOMPARE(std::filesystem::exists(in_root[i]), in_root_before[i]);
    }
    QVERIFY(s.form->Command1[0]->isEnabled());
    QVERIFY(s.form->Command1[3]->isEnabled());
}

void TransfersTest::a_command_that_cannot_start_is_told_once_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("win9x");
    QTest::addColumn<QString>("missing");   // removed from apppath
    QTest::addColumn<QString>("directory"); // made a folder in apppath
    QTest::addColumn<QString>("named");     // what the message names
    QTest::newRow("read, no romdump") << 0 << true << "romdump"
                                      << ""
                                      << "romdump";
    QTest::newRow("read, no allowio") << 0 << false << "allowio"
                                      << ""
                                      << "allowio";
    QTest::newRow("read, temp.dat unwritable") << 0 << false << ""
                                               << "temp.dat"
                                               << "temp.dat";
    QTest::newRow("set, no romburn") << 3 << true << "romburn"
                                     << ""
                                     << "romburn";
    QTest::newRow("set, no allowio") << 3 << false << "allowio"
                                     << ""
                                     << "allowio";
    QTest::newRow("set, 97.dat unwritable") << 3 << false << ""
                                            << "97.dat"
                                            << "97.dat";
}

void TransfersTest::a_command_that_cannot_start_is_told_once() {
    QFETCH(int, command);
    QFETCH(bool, win9x);
    QFETCH(QString, missing);
    QFETCH(QString, directory);
    QFETCH(QString, named);
    Station s;
    s.form->win9x = win9x;
    if (missing == "allowio") {
        qputenv("Q7352_PORT", "io:0x378"); // the one kind of port that allowio starts for
    }
    if (command == 3) {
        s.read_as_it_stood(switch_image()); // a set needs an image to write, and the switch's
    }
    if (!missing.isEmpty()) {
        QVERIFY(QFile::remove(s.file(missing)));
    }
    if (!directory.isEmpty()) {
        QVERIFY(QDir().mkpath(s.file(directory)));
    }
    s.form->Command1_Click(command);

    QCOMPARE(s.messages.size(), 1);
    QCOMPARE(s.messages[0].first, kNoticeTitle);
    QVERIFY2(s.messages[0].second.contains(s.file(named)), qPrintable(s.messages[0].second));
    QVERIFY(!s.progress_shown_at_message);
    QVERIFY(s.pauses.isEmpty());
    QVERIFY(s.runs().isEmpty());
    QVERIFY(s.form->writer() == nullptr);
    QCOMPARE(s.frames_shown(), command == 0 || command == 3);
    QVERIFY(s.form->Command1[0]->isEnabled());
}

// Started, but ended without doing its work: allowio found no tool to start, or the tool
// found no port. Told once, at once: no further runs, no pauses, no writer left running.
void TransfersTest::a_tool_that_ends_refused_is_told_once_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("win9x");
    QTest::addColumn<QString>("missing"); // removed from apppath; none: the port is gone
    QTest::addColumn<QString>("named");   // what the message names
    QTest::newRow("read, allowio finds no romdump") << 0 << false << "romdump"
                                                    << "/romdump (";
    QTest::newRow("set, allowio finds no romburn") << 3 << false << "romburn"
                                                   << "/romburn (";
    QTest::newRow("read, romdump finds no port") << 0 << true << ""
                                                 << "romdump 无法打开并口";
    QTest::newRow("set, romburn finds no port") << 3 << true << ""
                                                << "romburn 无法打开并口";
}

void TransfersTest::a_tool_that_ends_refused_is_told_once() {
    QFETCH(int, command);
    QFETCH(bool, win9x);
    QFETCH(QString, missing);
    QFETCH(QString, named);
    Station s;
    s.form->win9x = win9x;
    if (missing.isEmpty()) {
        qputenv("Q7352_PORT", ("ppdev:" + s.file("no such port")).toLocal8Bit());
    } else {
        qputenv("Q7352_PORT", "io:0x378"); // allowio looks for the tool before any grant
    }
    s.read_as_it_stood(switch_image()); // before the port or the tool went
    s.use_the_real_allowio();
    if (!missing.isEmpty()) {
        QVERIFY(QFile::remove(s.file(missing)));
    }
    s.form->Command1_Click(command);
    if (command == 3) {
        s.wait_for_set();
    }

    QCOMPARE(s.messages.size(), 1);
    QCOMPARE(s.messages[0].first, kNoticeTitle);
    QVERIFY2(s.messages[0].second.contains(named), qPrintable(s.messages[0].second));
    QVERIFY(!s.progress_shown_at_message);
    QVERIFY(s.pauses.isEmpty());
    QVERIFY(!QFile::exists(s.file("switch.bin")));
    QVERIFY(s.form->Command1[0]->isEnabled());
    QVERIFY(s.form->Command1[3]->isEnabled());
}

// The window's sentence for a tool that could not open the port, and under it the tool's
// own reason, which says what to do: for the read and for the set alike, and as well when
// the window's standard error, where the reason is passed on, is a pipe that nobody reads.
void TransfersTest::the_tools_own_reason_is_told_under_the_message_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<bool>("reader_gone");
    QTest::newRow("read") << 0 << "romdump" << false;
    QTest::newRow("set") << 3 << "romburn" << false;
    QTest::newRow("read, standard error unread") << 0 << "romdump" << true;
    QTest::newRow("set, standard error unread") << 3 << "romburn" << true;
}

void TransfersTest::the_tools_own_reason_is_told_under_the_message() {
    QFETCH(int, command);
    QFETCH(QString, tool);
    QFETCH(bool, reader_gone);
    std::optional<StandardErrorReaderGone> unread;
    if (reader_gone) {
        unread.emplace();
    }
    Station s;
    s.form->win9x = true;
    const QString reason = tool + ": port ppdev:/dev/parport0: no such device; modprobe ppdev";
    s.read_as_it_stood(switch_image()); // before the port went
    s.replace_tool(tool.toStdString(), "#!/bin/sh\necho '" + reason.toUtf8() + "' >&2\nexit 3\n");
    s.form->Command1_Click(command);
    if (command == 3) {
        s.wait_for_set();
    }

    const QString sentence = tool + " 无法打开并口，请检查并口的设置和访问权限!";
    QCOMPARE(s.messages, (QList<std::pair<QString, QString>>{
                             {kNoticeTitle, Station::on_port(sentence, reason)}}));
}

// A port that another run holds (here the switch's cell file, held by the test) is told
// as in use, to be tried again, not as a port to set up; read and set alike, whatever
// the operating system chosen. The tool's own line names what holds it.
void TransfersTest::a_port_in_use_is_told_as_busy_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("win9x");
    QTest::addColumn<QString>("message");
    const QString busy = QStringLiteral(" 无法打开并口，并口正被其他程序使用，请在它空闲后再试!");
    QTest::newRow("read") << 0 << true << "romdump" + busy;
    QTest::newRow("read, Win xp") << 0 << false << "romdump" + busy;
    QTest::newRow("set") << 3 << true << "romburn" + busy;
    QTest::newRow("set, Win xp") << 3 << false << "romburn" + busy;
}

void TransfersTest::a_port_in_use_is_told_as_busy() {
    QFETCH(int, command);
    QFETCH(bool, win9x);
    QFETCH(QString, message);
    Station s;
    s.use_the_real_allowio();
    qputenv("Q7352_PORT", "sim:" + bytes_of(s.at("switch.bin")));
    s.form->win9x = win9x;
    s.read_as_it_stood(switch_image()); // before another run took the port
    const OpenedPort held = open_sim_port(s.at("switch.bin").string());
    QVERIFY2(held.port, held.error.c_str());
    s.form->Command1_Click(command);
    if (command == 3) {
        s.wait_for_set();
    }

    const QString cells = s.file("switch.bin");
    const QString said = QStringLiteral("%1: port sim:%2: %2 is in use by another run of a tool")
                             .arg(command == 3 ? "romburn" : "romdump", cells);
    QCOMPARE(s.messages,
             (QList<std::pair<QString, QString>>{{kNoticeTitle, Station::on_port(message, said)}}));
    QVERIFY(s.pauses.isEmpty());
    QVERIFY(s.form->Command1[0]->isEnabled());
    QVERIFY(s.form->Command1[3]->isEnabled());
}

// A tool that is there but cannot run, a script whose interpreter is missing, is told
// the same way whatever the operating system chosen: the window starts it itself for the
// simulated switch. Under the sentence stands the port, and nothing of allowio's.
void TransfersTest::a_tool_that_cannot_run_is_told_alike_on_both_paths_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("win9x");
    QTest::addColumn<QString>("tool");
    QTest::newRow("read") << 0 << true << "romdump";
    QTest::newRow("read, Win xp") << 0 << false << "romdump";
    QTest::newRow("set") << 3 << true << "romburn";
    QTest::newRow("set, Win xp") << 3 << false << "romburn";
}

void TransfersTest::a_tool_that_cannot_run_is_told_alike_on_both_paths() {
    QFETCH(int, command);
    QFETCH(bool, win9x);
    QFETCH(QString, tool);
    Station s;
    s.use_the_real_allowio();
    s.form->win9x = win9x;
    s.read_as_it_stood(switch_image());
    s.replace_tool(tool.toStdString(), "#!/no/such/interpreter\n");
    s.form->Command1_Click(command);
    if (command == 3 && s.form->writer()) {
        s.wait_for_set();
    }

    const QString expected =
        QStringLiteral("无法启动程序 %1 (不是可以运行的程序)!").arg(s.file(tool));
    QCOMPARE(s.messages,
             (QList<std::pair<QString, QString>>{{kNoticeTitle, Station::on_port(expected)}}));
}
