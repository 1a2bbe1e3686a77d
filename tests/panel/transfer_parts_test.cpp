// SPDX-License-Identifier: GPL-2.0-or-later
// The pieces that reading and writing the switch are built from: the please-wait panel
// and its placement, the pause, and the started tool.
#include "file_contents.h"
#include "panel/progressdlg.h"
#include "panel/tool_process.h"
#include "panel/transfer_waiting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

using namespace q7352;
using namespace q7352::testing;

namespace {

// The test's own standard error goes into a file while this lives.
class StandardErrorInto {
public:
    // The initialiser runs before the body, so saved_ is a duplicate of the real standard error,
    // taken before dup2 puts the file in its place.
    explicit StandardErrorInto(const QString& path) : saved_(::dup(STDERR_FILENO)) {
        // O_CLOEXEC holds for this descriptor alone. dup2 doesn't copy the flag, so descriptor 2
        // stays open in a program started meanwhile.
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    // Puts the saved descriptor back as number 2 before closing the duplicate. This also runs when
    // a failed check returns early from the enclosing block.
    ~StandardErrorInto() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    // A copy would restore and close the same descriptor a second time.
    StandardErrorInto(const StandardErrorInto&) = delete;
    StandardErrorInto& operator=(const StandardErrorInto&) = delete;

private:
    int saved_;
};

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data supplies the
// rows of the one it is named after. Apart from the two placement slots, the tests run real
// windows, timers and child processes. The tools are the probe or small shell scripts, each in its
// own temporary folder, and they report through files there, so a test must wait for the tool's
// end or for its file before it reads.
class TransferPartsTest : public QObject {
    Q_OBJECT

private slots:
    // Positions and sizes are in fifteenths of a pixel, the expected point in pixels. The centre
    // is left + width / 2, as in 1200 + 10680 / 2 = 6540, and the 160 and 25 taken off are half of
    // the panel's 320 by 50.
    void placement_data() {
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<QPoint>("expected");
        // 6540 / 16 - 160 = 248.75, 5100 / 16 - 25 = 293.75
        QTest::newRow("ordinary") << 1200.0 << 900.0 << 10680.0 << 8400.0 << QPoint(249, 294);
        // x: 3208 / 16 - 160 = 40.5 goes down to 40, 3224 / 16 - 160 = 41.5 up to 42
        QTest::newRow("x half to even, down") << 0.0 << 0.0 << 6416.0 << 0.0 << QPoint(40, -25);
        QTest::newRow("x half to even, up") << 8.0 << 0.0 << 6432.0 << 0.0 << QPoint(42, -25);
        // y: the centre is rounded first. 807.5 -> 808 -> 25.5 -> 26; rounding only at
        // the end would give 807.5 / 16 - 25 = 25.47 -> 25.
        QTest::newRow("y centre rounded first") << 0.0 << 0.0 << 0.0 << 1615.0 << QPoint(-160, 26);
        // 806.5 -> 806 -> 25.375 -> 25, and 792 -> 24.5 -> 24
        QTest::newRow("y centre half down") << 0.0 << 0.0 << 0.0 << 1613.0 << QPoint(-160, 25);
        // Here the centre is already whole, so only the last rounding is tested.
        QTest::newRow("y half to even") << 0.0 << 792.0 << 0.0 << 0.0 << QPoint(-160, 24);
    }

    void placement() {
        QFETCH(double, left);
        QFETCH(double, top);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(QPoint, expected);
        QCOMPARE(progressposition(left, top, width, height), expected);
    }

    void progress_panel_shows_over_the_window() {
        QWidget mainwindow;
        mainwindow.setGeometry(80, 60, 704, 528);
        mainwindow.show();
        // The frame around a window is reliably known only once it is on screen, and the position
        // expected below is worked out from that frame.
        QVERIFY(QTest::qWaitForWindowExposed(&mainwindow));
        progressdlg panel(&mainwindow);

        // The panel has a parent yet must be a window of its own, as its geometry is then in
        // screen coordinates like the main window's frame.
        QVERIFY(panel.isWindow());
        QVERIFY(panel.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(panel.windowTitle(), QStringLiteral("请稍候"));
        QCOMPARE(panel.Label1->text(), QStringLiteral("正在读取交换机VLAN配置信息，请稍候。。。"));

        panel.showover(mainwindow);
        const QRect outer = mainwindow.frameGeometry();
        // Pixels times 15 give the units that progressposition takes. With no frame around it, a
        // window at 80, 60 of 704 by 528 gives 6480 / 16 - 160 = 245 and 4860 / 16 - 25 = 278.75,
        // so 279.
        const QPoint at = progressposition(outer.x() * 15, outer.y() * 15, outer.width() * 15,
                                           outer.height() * 15);
        QVERIFY(panel.isVisible());
        QCOMPARE(panel.geometry(), QRect(at, QSize(320, 50)));
    }

    void waiting_returns_at_or_after_its_deadline_and_serves_events() {
        for (const int pause : {0, -5, 1, 30, 120}) {
            bool served = false;
            // A timer of zero fires as soon as events are processed, so served tells whether
            // Waiting did so.
            QTimer::singleShot(0, this, [&] { served = true; });
            QElapsedTimer clock;
            clock.start();
            QVERIFY(Waiting(pause));
            // There is no upper bound, so a slow machine cannot fail this.
            QVERIFY2(clock.elapsed() >= pause, qPrintable(QString::number(pause)));
            // A pause of zero or less returns before looking at any event.
            QCOMPARE(served, pause > 0);
            // After a pause of 0 or -5 the timer is still pending and holds a reference to served.
            // It has to fire here, before served goes out of scope.
            QCoreApplication::processEvents();
        }
    }

    void waiting_ends_early_when_the_application_ends() {
        // Starts as true, so the test also fails if the timer below never runs Waiting.
        bool finished = true;
        QElapsedTimer clock;
        QTimer::singleShot(0, this, [&] {
            clock.start();
            finished = Waiting(60000);
        });
        // Fires while Waiting is still running inside exec, so it is Waiting's own event
        // processing that has to notice the quit.
        QTimer::singleShot(20, qApp, &QCoreApplication::quit);
        qApp->exec();
        QVERIFY(!finished);
        QVERIFY(clock.elapsed() < 60000);
    }

    // Shell characters, and a byte that is no valid text, in the folder's name.
    void tool_gets_its_arguments_and_folder_verbatim() {
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const std::filesystem::path root = QFile::encodeName(scratch.path()).toStdString();
        // A shell that saw this name unquoted would run touch and leave a file "injected". The
        // lone byte E9 is not valid UTF-8, so the name survives only if it is passed on as bytes.
        const std::filesystem::path folder = root / "a b;$(touch injected)'`touch injected`\xE9";
        QVERIFY(std::filesystem::create_directory(folder));
        // A shell would split the third, expand the fourth and replace the last by file names. No
        // file "romdump" is in the folder, so the probe just records its arguments and ends with
        // 0.
        const QStringList arguments{"romdump", "0x378", "two words", "$HOME", "*"};

        // The port decided for the run, in place of the window's own Q7352_PORT.
        qputenv("Q7352_PORT", "sim:/elsewhere.bin");
        // Differs from the value set above, so port.txt shows which of the two the tool was given.
        const std::string port = "sim:" + (folder / "sw.bin").native() + ",twr=5";
        ToolProcess::Started started = ToolProcess::start({TOOL_PROBE, arguments, port}, folder);
        qunsetenv("Q7352_PORT");
        QVERIFY2(started.process, qPrintable(started.error));
        QVERIFY(started.process->wait_for_end());
        QVERIFY(!started.process->running());

        const QByteArray expected = QByteArray::fromStdString(folder.native()) + '\n' +
                                    arguments.join('\n').toUtf8() + '\n';
        QCOMPARE(contents(folder / "probe.txt"), expected);
        QCOMPARE(contents(folder / "port.txt"), QByteArray::fromStdString(port + "\n"));
        QVERIFY(!std::filesystem::exists(root / "injected"));
        QVERIFY(!std::filesystem::exists(folder / "injected"));
    }

    // The reason is the one the window's message gives, in Chinese.
    void missing_program_is_reported() {
        QTemporaryDir scratch;
        const struct {
            QString program;
            QString folder;
            const char* reason;
        } cases[] = {
            {scratch.filePath("romdump"), scratch.path(), "文件或文件夹不存在"},
            {scratch.path(), scratch.path(), "没有访问权限"}, // a folder
            // The probe exists but the folder it is to run in does not.
            {TOOL_PROBE, scratch.filePath("gone"), "文件或文件夹不存在"},
        };
        // A failed start is known when start returns: there is no process, and error holds the
        // reason.
        for (const auto& c : cases) {
            ToolProcess::Started started =
                ToolProcess::start({c.program.toStdString(), {}, {}}, c.folder.toStdString());
            QVERIFY2(!started.process, qPrintable(c.program));
            QCOMPARE(started.error, QString::fromUtf8(c.reason));
        }
    }

    // A script whose interpreter is missing is there but cannot run: told as allowio tells
    // it (its status 126), not as a program that is not there.
    void script_without_its_interpreter_is_no_program_that_can_run() {
        // The system reports a missing interpreter with the same error as a missing file, so the
        // error number alone cannot tell the two apart.
        QTemporaryDir scratch;
        const QString script = scratch.filePath("romdump");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/no/such/interpreter\n");
        // The script must be closed before it is started: closing writes out the buffered text,
        // and Linux refuses to run a file that is open for writing.
        file.close();
        QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
        // The bare name exists only in the scratch folder, so it has to be looked for in the
        // folder of the run, not in the test's own.
        for (const std::filesystem::path& program :
             {std::filesystem::path(script.toStdString()), std::filesystem::path("romdump")}) {
            ToolProcess::Started started =
                ToolProcess::start({program, {}, {}}, scratch.path().toStdString());
            QVERIFY(!started.process);
            QCOMPARE(started.error, allowio_refusal(126));
        }
    }

    // What a tool writes on its standard error reaches the window's own whole, and its
    // first lines, cut to what a message shows, are kept for the message.
    void what_a_tool_said_is_kept_and_passed_on_data() {
        QTest::addColumn<QByteArray>("said");
        QTest::addColumn<QString>("kept");
        QTest::newRow("nothing") << QByteArray() << QString();
        QTest::newRow("one line") << QByteArray("romdump: port ppdev:/dev/parport0: gone\n")
                                  << "romdump: port ppdev:/dev/parport0: gone";
        QTest::newRow("the first two lines that say something")
            << QByteArray("\n  first\t\n\nsecond\nthird\n") << "first\nsecond…";
        // 1 + 2 * 200 bytes: the 320th byte is the second of a "é", which goes whole.
        QTest::newRow("a long line")
            << "a" + QString(200, u'é').toUtf8() << "a" + QString(159, u'é') + "…";
        QTest::newRow("no line end") << QByteArray("last words") << "last words";
    }

    void what_a_tool_said_is_kept_and_passed_on() {
        QFETCH(QByteArray, said);
        QFETCH(QString, kept);
        QTemporaryDir scratch;
        QFile words(scratch.filePath("said"));
        QVERIFY(words.open(QIODevice::WriteOnly));
        words.write(said);
        words.close();
        QFile tool(scratch.filePath("romdump"));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write("#!/bin/sh\ncat said >&2\nexit 3\n");
        tool.close();
        QVERIFY(tool.setPermissions(tool.permissions() | QFile::ExeOwner));

        // Outlives the block below, so that the checks run, and report failures, on the real
        // standard error.
        std::unique_ptr<ToolProcess> process;
        {
            // Has to be in place before the tool starts and until wait_for_end returns, as its
            // words are passed on in that time.
            const StandardErrorInto window_error(scratch.filePath("window stderr"));
            ToolProcess::Started started = ToolProcess::start(
                {tool.fileName().toStdString(), {}, {}}, scratch.path().toStdString());
            QVERIFY2(started.process, qPrintable(started.error));
            QVERIFY(started.process->wait_for_end());
            process = std::move(started.process);
        }
        QCOMPARE(process->exit_status(), std::optional<int>(3));
        QCOMPARE(process->said(), kept);
        QCOMPARE(contents(scratch.filePath("window stderr")), said);
    }

    // The window ignores SIGPIPE, so that its own standard error, closed, ends nothing; a
    // tool gets it back, as a reader whose pipe has gone ends by it.
    void a_tool_gets_back_the_sigpipe_that_the_window_ignores() {
        QTemporaryDir scratch;
        QFile tool(scratch.filePath("romdump"));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        // The shell's own status file lists its ignored signals as a hexadecimal mask.
        tool.write("#!/bin/sh\nsed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status >ignored\n");
        tool.close();
        QVERIFY(tool.setPermissions(tool.permissions() | QFile::ExeOwner));
        // An ignored signal stays ignored in a started program unless it is reset before the exec.
        const auto before = std::signal(SIGPIPE, SIG_IGN);
        ToolProcess::Started started =
            ToolProcess::start({tool.fileName().toStdString(), {}, {}}, scratch.path().toStdString());
        QVERIFY2(started.process, qPrintable(started.error));
        QVERIFY(started.process->wait_for_end());
        std::signal(SIGPIPE, before);
        // Text that is no number also converts to 0, which would pass the mask check below, so the
        // conversion itself is checked first.
        bool read = false;
        const unsigned long long ignored =
            contents(scratch.filePath("ignored")).trimmed().toULongLong(&read, 16);
        QVERIFY(read);
        // Signal n is bit n - 1 of the mask: SIGPIPE is 13 on Linux, so the bit is 0x1000.
        QCOMPARE(ignored & (1ull << (SIGPIPE - 1)), 0ull);
    }

    void end_is_signalled_once() {
        QTemporaryDir scratch;
        ToolProcess::Started started =
            ToolProcess::start({TOOL_PROBE, {}, {}}, scratch.path().toStdString());
        QVERIFY(started.process);
        QSignalSpy ended(started.process.get(), &ToolProcess::ended);
        QVERIFY(ended.wait(10000));
        QVERIFY(!started.process->running());
        // Waiting for a tool that has already ended still succeeds, and must not signal the end
        // again.
        QVERIFY(started.process->wait_for_end());
        // Gives a second signal, if one were queued, time to arrive before the count.
        QTest::qWait(20);
        QCOMPARE(ended.count(), 1);
    }

    void letting_go_of_a_running_tool_leaves_it_running() {
        QTemporaryDir scratch;
        // The temporary QFile closes at the end of the statement and leaves an empty file, which
        // keeps the probe waiting.
        QVERIFY(QFile(scratch.filePath("hold")).open(QIODevice::WriteOnly));
        ToolProcess::Started started =
            ToolProcess::start({TOOL_PROBE, {}, {}}, scratch.path().toStdString());
        QVERIFY(started.process);
        // Taken before reset, which destroys the object that knows it.
        const pid_t pid = started.process->pid();
        // The probe writes this file before it looks for "hold", so it is surely running when it
        // is let go.
        QTRY_VERIFY(QFile::exists(scratch.filePath("probe.txt")));
        started.process.reset();

        QVERIFY(QFile::remove(scratch.filePath("hold")));
        int status = 0;
        // The tool is still a child of the test, so waitpid gets its status only if letting go has
        // not already collected it. A tool ended by a signal would fail WIFEXITED.
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        // Written only after the wait for "hold" is over, so the probe went on to its end by
        // itself.
        QVERIFY(QFile::exists(scratch.filePath("done")));
    }
};

// Supplies a main with a QApplication, which the widgets and qApp above need.
QTEST_MAIN(TransferPartsTest)
#include "transfer_parts_test.moc"
