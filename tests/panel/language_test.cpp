// SPDX-License-Identifier: GPL-2.0-or-later
// The window's language: which one a start chooses, that every text has its English, and
// the messages of a read and of a refusal in English on the screen; and a start with no
// display to open the window on.
#include "panel/application.h"
#include "panel/q7352form.h"
#include "panel/transfer_prompts.h"
#include "panel/transfer_waiting.h"
#include "x_pointer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QXmlStreamReader>
#include <filesystem>
#include <memory>

using namespace q7352;
using namespace q7352::testing;

namespace {

// The %1, %2 … of a text, in order.
QStringList placeholders(const QString& text) {
    // Sorted, since a translation may put its placeholders in another order. Repeats are kept, so
    // a text that uses %1 twice needs it twice in English. A count's %n has no digit and is not
    // collected.
    QStringList found;
    for (const QRegularExpressionMatch& m : QRegularExpression(R"(%\d+)").globalMatch(text)) {
        found << m.captured();
    }
    found.sort();
    return found;
}

// A press of the button by the operator's pointer on an X server, else by the toolkit.
void press(QAbstractButton* button) {
    if (!pointer_click(*button, button->rect().center())) {
        button->click();
    }
}

} // namespace

// Most tests start a program as a process of its own, with an environment made for it, and judge
// it by its output and exit status; a language or display setting of the machine running the tests
// is taken out where it would decide the result. The last test opens the window in this process
// instead.
class LanguageTest : public QObject {
    Q_OBJECT

private slots:
    // The last test sets this process to English, so each test ends by setting the application up
    // again with the default language.
    void cleanup() { setup_application(*qApp); }

    // One start of vlanpanel's own start-up, with no language set but the row's: the
    // window's caption and the toolkit's OK button tell the language chosen.
    void a_start_chooses_its_language_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("english");
        const QStringList none;
        QTest::newRow("LANGUAGE=en")
            << QStringList{"LANGUAGE=en", "LANG=zh_CN.UTF-8"} << none << true;
        QTest::newRow("LANG=en_US.UTF-8") << QStringList{"LANG=en_US.UTF-8"} << none << true;
        QTest::newRow("LANG=zh_CN.UTF-8") << QStringList{"LANG=zh_CN.UTF-8"} << none << false;
        // C and POSIX name no language, and a start without one is Chinese, as the row with
        // nothing set shows.
        QTest::newRow("LANG=C") << QStringList{"LANG=C"} << none << false;
        QTest::newRow("LANG=C.UTF-8") << QStringList{"LANG=C.UTF-8"} << none << false;
        // LC_ALL comes before LANG even when it names no language, so en_US is not looked at.
        QTest::newRow("LC_ALL=POSIX over LANG=en_US")
            << QStringList{"LC_ALL=POSIX", "LANG=en_US.UTF-8"} << none << false;
        QTest::newRow("nothing set") << none << none << false;
        // Any language tried here other than Chinese gets English.
        QTest::newRow("LANG=de_DE.UTF-8") << QStringList{"LANG=de_DE.UTF-8"} << none << true;
        QTest::newRow("LANG=fr_FR.UTF-8") << QStringList{"LANG=fr_FR.UTF-8"} << none << true;
        // Only the first entry counts: German gets English although Chinese stands next in the
        // list.
        QTest::newRow("LANGUAGE=de_DE:zh_CN")
            << QStringList{"LANGUAGE=de_DE:zh_CN"} << none << true;
        QTest::newRow("LC_ALL=fr_FR over LANG=zh_CN")
            << QStringList{"LC_ALL=fr_FR.UTF-8", "LANG=zh_CN.UTF-8"} << none << true;
        QTest::newRow("LANGUAGE=de:en:zh") << QStringList{"LANGUAGE=de:en:zh"} << none << true;
        // Chinese of another region is still Chinese, and the English behind it is not used.
        QTest::newRow("LANGUAGE=zh_TW:en") << QStringList{"LANGUAGE=zh_TW:en"} << none << false;
        QTest::newRow("LC_MESSAGES=en_GB over LANG=zh_CN")
            << QStringList{"LC_MESSAGES=en_GB.UTF-8", "LANG=zh_CN.UTF-8"} << none << true;
        // The option beats the environment in both directions, with its value as a separate
        // argument or after an equals sign.
        QTest::newRow("--lang en over LANG=zh_CN")
            << QStringList{"LANG=zh_CN.UTF-8"} << QStringList{"--lang", "en"} << true;
        QTest::newRow("--lang=zh over LANGUAGE=en")
            << QStringList{"LANGUAGE=en"} << QStringList{"--lang=zh"} << false;
        QTest::newRow("--lang en over LANG=C")
            << QStringList{"LANG=C"} << QStringList{"--lang", "en"} << true;
    }
    void a_start_chooses_its_language() {
        QFETCH(QStringList, environment);
        QFETCH(QStringList, arguments);
        QFETCH(bool, english);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The tests' own language settings would otherwise reach the probe and decide rows such as
        // "nothing set".
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            env.remove(name);
        }
        for (const QString& setting : environment) {
            env.insert(setting.section('=', 0, 0), setting.section('=', 1));
        }
        // Lets the probe make its widgets on a machine without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(LANGUAGE_PROBE, arguments);
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split('\n');
        // value() gives an empty string for a line that is not there, so a short output fails the
        // compare instead of reading past the list.
        QCOMPARE(lines.value(0), english ? QString("Zelmor Networks Q7352S VLAN Configuration")
                                         : QString("Zelmor网络Q7352SVLAN配置软件"));
        // This text belongs to the toolkit, so it shows that the toolkit's own translation goes
        // along with the window's.
        QCOMPARE(lines.value(1), english ? QString("OK") : QString("确定"));
    }

    // The package's contact lines are found beside its programs, wherever it is unpacked:
    // share/q7352/contact under the prefix of lib/q7352.
    void the_package_contact_lines_are_found_beside_the_programs() {
        // The distributor's file would be shown instead of the one written below, and the test
        // cannot move it away.
        if (QFile::exists("/etc/q7352/contact")) {
            QSKIP("this machine's /etc/q7352/contact comes first");
        }
        QTemporaryDir prefix;
        QVERIFY(prefix.isValid());
        // Neither the copy nor the open below makes missing folders.
        QVERIFY(QDir(prefix.path()).mkpath("lib/q7352") &&
                QDir(prefix.path()).mkpath("share/q7352"));
        const QString program = prefix.filePath("lib/q7352/language_probe");
        QVERIFY(QFile::copy(LANGUAGE_PROBE, program));
        QFile contact(prefix.filePath("share/q7352/contact"));
        QVERIFY(contact.open(QIODevice::WriteOnly));
        // The empty third line has to keep its place, and the Chinese in the first is shown as
        // written although the window is English.
        contact.write("Hanlin网络\nTel 010-5555 0100\n\nhttps://hanlin.example.net\n");
        // Closing writes out what is buffered, before the probe reads the file.
        contact.close();
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        probe.setProcessEnvironment(env);
        probe.start(program, {"--lang", "en"});
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split('\n');
        // The probe prints the caption and the OK button first, so the contact lines start at
        // index 2.
        QCOMPARE(lines.mid(2, 4), (QStringList{"Hanlin网络", "Tel 010-5555 0100", "",
                                               "https://hanlin.example.net"}));
    }

    void a_bad_language_is_refused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("--lang fr") << QStringList{"--lang", "fr"};
        QTest::newRow("--lang without a value") << QStringList{"--lang"};
        QTest::newRow("an unknown option") << QStringList{"--language", "en"};
    }
    void a_bad_language_is_refused() {
        QFETCH(QStringList, arguments);
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        probe.setProcessEnvironment(env);
        probe.start(LANGUAGE_PROBE, arguments);
        QVERIFY(probe.waitForFinished(30000));
        // The probe returns 2 when start_application() fails, before it prints anything, hence the
        // empty output.
        QCOMPARE(probe.exitCode(), 2);
        QVERIFY(probe.readAllStandardOutput().isEmpty());
        const QString said = QString::fromUtf8(probe.readAllStandardError());
        // The message names vlanpanel although the probe was started, as it comes from the
        // start-up code both share.
        QVERIFY2(said.contains("vlanpanel: ") && said.contains("lang"), qPrintable(said));
    }

    // vlanpanel itself, with no display to open on (an empty setting is none): one line that
    // says so and names the terminal's way, and a status of its own, before the toolkit
    // could abort.
    void a_start_without_a_display_says_so_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::newRow("nothing set") << QStringList{};
        QTest::newRow("empty settings")
            << QStringList{"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
    }
    void a_start_without_a_display_says_so() {
        QFETCH(QStringList, environment);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No offscreen platform is set in this test: any of these three passed on could give the
        // program somewhere to open its window.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(name);
        }
        for (const QString& setting : environment) {
            // "DISPLAY=" puts in a variable that is set but empty, which is a different case from
            // one that is missing.
            env.insert(setting.section('=', 0, 0), setting.section('=', 1));
        }
        QProcess vlanpanel;
        vlanpanel.setProcessEnvironment(env);
        vlanpanel.start(VLANPANEL, QStringList{});
        QVERIFY(vlanpanel.waitForFinished(30000));
        // An abort in the toolkit would count as a crash, and the exit code below means something
        // only after a normal exit.
        QCOMPARE(vlanpanel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(vlanpanel.exitCode(), kNoDisplayStatus);
        QVERIFY(vlanpanel.readAllStandardOutput().isEmpty());
        const QString said = QString::fromUtf8(vlanpanel.readAllStandardError());
        // One newline means the toolkit added no lines of its own.
        QCOMPARE(said.count('\n'), 1);
        QVERIFY2(said.startsWith("vlanpanel: the window needs a display") &&
                     said.contains("'q7352 show'"),
                 qPrintable(said));
    }

    // lupdate, run over the sources into a copy of the translations, finds no text that
    // is new, gone or without its English; each English keeps its source's %1, %2 ….
    void every_source_text_has_its_english() {
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString ts = scratch.filePath("q7352_en.ts");
        // lupdate rewrites the file it is given, so it gets a copy and the real translations stay
        // as they are.
        QVERIFY(QFile::copy(TS_FILE, ts));
        // The copy takes over the permissions of its original, which may be read-only, and lupdate
        // has to write to it.
        QFile::setPermissions(ts, QFile::ReadOwner | QFile::WriteOwner);
        QProcess lupdate;
        lupdate.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The source names come from the build as one string joined by "|" and are split into an
        // argument each.
        lupdate.start(LUPDATE, QStringList{"-locations", "none", "-I", SOURCE_ROOT} +
                                   QString(TRANSLATED_SOURCES).split('|') + QStringList{"-ts", ts});
        QVERIFY(lupdate.waitForFinished(60000));
        QCOMPARE(lupdate.exitCode(), 0);

        QFile file(ts);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        int messages = 0;
        QString source;
        bool numerus = false; // a text with a count, whose English has a form for each
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) {
                continue;
            }
            if (xml.name() == u"message") {
                // The mark stands on the message but is needed at its translation, so it is kept
                // until then. The source text is kept the same way, as it comes before its
                // translation.
                numerus = xml.attributes().value("numerus") == u"yes";
            } else if (xml.name() == u"source") {
                source = xml.readElementText();
            } else if (xml.name() == u"translation") {
                ++messages;
                const QString state = xml.attributes().value("type").toString();
                // lupdate marks a new text as unfinished and one no longer in the sources as
                // vanished or obsolete. A finished translation has no type at all, so any value
                // here is a failure.
                QVERIFY2(state.isEmpty(), qPrintable(state + ": " + source));
                QStringList english;
                if (numerus) {
                    // Steps through the forms inside this translation and stops at its end tag.
                    while (xml.readNextStartElement()) {
                        english << xml.readElementText();
                    }
                } else {
                    english << xml.readElementText();
                }
                // A counted text without any form would otherwise pass, as the loop below would
                // have nothing to check.
                QVERIFY2(!english.isEmpty(), qPrintable(source));
                for (const QString& text : english) {
                    QVERIFY2(!text.isEmpty(), qPrintable(source));
                    QCOMPARE(placeholders(text), placeholders(source));
                }
            }
        }
        // The loop also ends at a syntax error, which would leave the rest of the file unchecked.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // A file with few or no messages would pass all the checks above, so a fair number of them
        // is asked for.
        QVERIFY(messages > 50);
    }

    // On an X server, the operator's pointer presses the commands and answers the messages.
    // A read from a switch that never answers, then a set of a window that neither read
    // nor loaded: both told in English, in the toolkit's message box with its English OK.
    void a_read_and_a_refusal_speak_english() {
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const std::filesystem::path folder = QFile::encodeName(scratch.path()).toStdString();
        // The real reader under the name the panel starts it by. The scratch folder is the current
        // one only while the window is made.
        std::filesystem::create_symlink(ROMDUMP, folder / "romdump");
        qputenv("Q7352_PORT",
                "sim:" + QFile::encodeName(scratch.filePath("switch.bin")) + ",absent");
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(scratch.path()));
        // Before the window is made, so that it is built with the English texts.
        setup_application(*qApp, Language::English);
        auto form = std::make_unique<q7352form>();
        QDir::setCurrent(before);
        // Every pause asked for is replaced by the same short one, whatever its length, so the
        // read fails soon.
        form->prompts.pause = [](std::int32_t) { return Waiting(1); };
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->Option1[3]->click(); // Win98: the reader is started directly
        form->Command2->click();

        QList<QStringList> shown; // each message's title, text and buttons
        // Goes null when the box is deleted. A plain pointer could match a later box made at the
        // same address, which would then go unanswered.
        QPointer<QMessageBox> answered;
        QTimer answer;
        // A message box holds up the code that opened it, so it is answered from a timer, which
        // keeps firing while the box is open. A box not yet on the screen is left for a later
        // tick, as the pointer could not press it.
        connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || box == answered || !box->windowHandle()->isExposed()) {
                return;
            }
            // Set before the press, so that a tick while the box is still closing does not record
            // and press it again.
            answered = box;
            QStringList seen{box->windowTitle(), box->text()};
            for (QAbstractButton* button : box->buttons()) {
                seen << button->text();
            }
            shown << seen;
            if (!box->buttons().isEmpty()) {
                press(box->buttons().constFirst());
            }
        });
        // Running before the first command is pressed, since without a pointer the press may
        // return only once its message is answered.
        answer.start(50);
        press(form->Command1[0]);
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 30000);
        // The first box has to be gone before the next command, as an open modal box keeps the
        // window from taking input.
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        press(form->Command1[3]);
        QTRY_COMPARE(shown.size(), 2);
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        // The text names the port in use, so the expected one is put together from the variable
        // set above.
        QCOMPARE(shown[0], (QStringList{"Attention!",
                                        "Please check that the switch is connected correctly!\n"
                                        "Port: " +
                                            qEnvironmentVariable("Q7352_PORT") +
                                            " (change it with q7352 port)",
                                        "OK"}));
        QCOMPARE(shown[1],
                 (QStringList{"Attention!",
                              "The window holds no complete VLAN configuration. Please read it "
                              "from the switch first, or load a complete configuration from a "
                              "file (factory.dat, for example)!",
                              "OK"}));
        // The set was refused before any writer came into being.
        QVERIFY(form->writer() == nullptr);
    }
};

QTEST_MAIN(LanguageTest)
#include "language_test.moc"
