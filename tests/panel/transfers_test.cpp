// The command bar against the real romdump and romburn and the simulated switch: files,
// edit mode, exit, reading and writing the switch. Each test gets an apppath of its own,
// with a blank in its name unless it asks for another, holding the tools and the switch's
// cell file. allowio there
// is the probe, which counts the runs and then becomes the tool it names, unless a test
// puts the real one in its place.
#include "file_contents.h"
#include "image/byte_text.h"
#include "image/eeprom_image.h"
#include "link/link.h"
#include "link/port.h"
#include "operator.h"
#include "panel/progressdlg.h"
#include "panel/q7352form.h"
#include "panel/transfer_waiting.h"
#include "testbed/i2c/fake_i2c_board.h"
#include "x_pointer.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace q7352;
using namespace q7352::testing;

namespace {

const QString kNoticeTitle = QStringLiteral("注意!");
const QString kNoAnswer = QStringLiteral("请检查交换机连接是否正确!");
const QString kFolderGone = QStringLiteral("启动文件夹已不存在，请在现有的文件夹中重新启动程序!");
const QString kWritingNotice = QStringLiteral("正在把VLAN配置写入交换机，请稍候。。。");
const QString kWriteChecked = QStringLiteral("VLAN配置已写入交换机并校验无误。");
const QString kStoppedAnswering = QStringLiteral("交换机停止了应答，其中可能已有部分新的VLAN配置!"
                                                 "请检查交换机连接是否正确，然后重新设置到交换机!");
const QString kReadFirst = QStringLiteral(
    "窗口中没有完整的VLAN配置，请先从交换机读取，或从文件加载完整的配置(例如 factory.dat)!");
const QString kNoSignature = QStringLiteral(
    "单元 0、1 不是标志 55 99，这不是交换机的VLAN配置!请从交换机读取或从文件重新加载!");

// The message of a writer that stopped at cell, with romburn's own line under it.
QString stopped_at(int cell) {
    return kStoppedAnswering +
           QStringLiteral("\nromburn: the EEPROM did not acknowledge cell %1 (0x%2) within 20 ms")
               .arg(cell)
               .arg(cell, 0, 16);
}

QString bad_fields(const QString& cells) {
    return QStringLiteral("单元 %1 不是两位十六进制数，请在编辑模式中改正后再设置到交换机!")
        .arg(cells);
}

QByteArray bytes_of(const std::filesystem::path& path) {
    return QByteArray::fromStdString(path.native());
}

QByteArray bytes_of(std::initializer_list<int> values) {
    QByteArray bytes;
    for (const int v : values) {
        bytes.append(static_cast<char>(v));
    }
    return bytes;
}

QByteArray filled(int size, int value) {
    return QByteArray(size, static_cast<char>(value));
}

// An image with the signature, the flag on, eight port masks and a pattern elsewhere.
QByteArray switch_image() {
    QByteArray image(kImageSize, 0);
    for (int i = 0; i < static_cast<int>(kImageSize); ++i) {
        image[i] = static_cast<char>(i * 7 + 3);
    }
    image[0] = '\x55';
    image[1] = '\x99';
    image[2] = '\x01';
    const QByteArray masks = bytes_of({0xFF, 0x80, 0x85, 0xAA, 0xC3, 0x81, 0xFE, 0x9C});
    image.replace(static_cast<int>(kFirstPortmaskAddress), masks.size(), masks);
    return image;
}

QByteArray factory_image() {
    QByteArray image(kImageSize, 0);
    image[0] = '\x55';
    image[1] = '\x99';
    image[2] = '\x00';
    image.replace(static_cast<int>(kFirstPortmaskAddress), kPortCount, filled(kPortCount, 0xFF));
    return image;
}

QString text_of(std::uint8_t byte) {
    const std::u16string text = tint2hex(byte);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::uint8_t at(const QByteArray& bytes, int i) {
    return static_cast<std::uint8_t>(bytes[i]);
}

// Where a station's window starts: a folder in the scratch folder.
struct StartFolder {
    std::string name = "app dir"; // its bytes, which need not be valid text
    bool gone = false;            // removed, tools and all, before the window starts
};

// One scratch apppath with the tools, one window started in it.
class Station {
public:
    explicit Station(const QString& port_options = {}, const StartFolder& start = {}) {
        folder =
            std::filesystem::path(QFile::encodeName(scratch.path()).toStdString()) / start.name;
        apppath = QFile::decodeName(bytes_of(folder));
        std::filesystem::create_directory(folder);
        std::filesystem::create_symlink(ROMDUMP, at("romdump"));
        std::filesystem::create_symlink(ROMBURN, at("romburn"));
        std::filesystem::create_symlink(TOOL_PROBE, at("allowio"));
        qputenv("Q7352_PORT", "sim:" + bytes_of(at("switch.bin")) + port_options.toLocal8Bit());
        std::filesystem::current_path(folder);
        if (start.gone) {
            std::filesystem::remove_all(folder);
        }
        form = std::make_unique<q7352form>();
        form->win9x = false;
        form->prompts = {
            [this](QWidget*, const QString& start) { return answer(start); },
            [this](QWidget*, const QString& start) { return answer(start); },
            [this](QWidget*, const QString& title, const QString& text) {
                messages.append({title, text});
                progress_shown_at_message = form->progress && form->progress->isVisible();
                notice_shown_at_message = form->writing && form->writing->isVisible();
            },
            [this](std::int32_t PauseTime) {
                pauses.append(PauseTime);
                if (during_pause) {
                    during_pause();
                }
                return Waiting(1);
            },
        };
    }

    // The scratch folder removes by text, which cannot name a folder that is no valid text.
    ~Station() {
        form.reset();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    QString file(const QString& name) const { return apppath + '/' + name; }
    std::filesystem::path at(const std::string& name) const { return folder / name; }

    // Puts a shell script with the given body where the tool is.
    void replace_tool(const std::string& name, const QByteArray& script) {
        std::filesystem::remove(at(name));
        write(at(name), script);
        std::filesystem::permissions(at(name), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
    }

    void use_the_real_allowio() {
        std::filesystem::remove(at("allowio"));
        std::filesystem::create_symlink(ALLOWIO, at("allowio"));
    }

    static void write(const QString& path, const QByteArray& bytes) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(out.write(bytes), bytes.size());
    }

    static void write(const std::filesystem::path& path, const QByteArray& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.constData(), bytes.size());
        QVERIFY(out.good());
    }

    QStringList runs() const { return lines_of(file("runs.txt")); }

    // Loads bytes through the load command, as the operator would.
    void load(const QByteArray& bytes) {
        const QString path = scratch.filePath("load.bin");
        write(path, bytes);
        answers.push_back(path);
        form->Command1_Click(1);
    }

    bool frames_shown() const { return !form->Frame1->isHidden() && !form->Frame2->isHidden(); }

    // A switch holding the factory image, and a window that read it and then had port 2
    // taken out of port 1's VLAN and the unicast flag set: cells 13 and 2 are to change.
    // Returns the image that a set then stages.
    QByteArray change_the_factory_image() {
        const QByteArray factory = factory_image();
        write(at("switch.bin"), factory);
        load(factory);
        form->Check1[1]->click();
        form->Check2->click();
        QByteArray changed = factory;
        changed[static_cast<int>(kFirstPortmaskAddress)] = '\xFE';
        changed[static_cast<int>(kUnicastVlanAddress)] = '\x01';
        return changed;
    }

    bool notice_shows(const QString& text) const {
        return form->writing && form->writing->isVisible() && form->writing->Label1->text() == text;
    }

    // Until the writer and the check after it are over and what came of them is told.
    void wait_for_set() const {
        QVERIFY(form->writer());
        QTRY_VERIFY_WITH_TIMEOUT(!form->setting(), 30000);
    }

    QTemporaryDir scratch;
    std::filesystem::path folder; // the start folder's bytes
    QString apppath;              // and its text, the same where they are valid UTF-8
    std::unique_ptr<q7352form> form;
    std::deque<QString> answers; // what the next dialogs return
    QStringList dialog_starts;
    QList<std::pair<QString, QString>> messages;
    bool progress_shown_at_message = false;
    bool notice_shown_at_message = false;
    QList<std::int32_t> pauses;
    std::function<void()> during_pause;

private:
    QString answer(const QString& start) {
        dialog_starts.append(start);
        if (answers.empty()) {
            return {};
        }
        const QString name = answers.front();
        answers.pop_front();
        return name;
    }
};

// The field texts that loading bytes into a window in its start state leaves: byte 2
// other than 0 or 1 reads "00", and a port mask whose decoding changed a box gains 0x80.
QStringList texts_after_loading(const QByteArray& bytes) {
    QStringList texts;
    for (int i = 0; i < bytes.size() && i < static_cast<int>(kImageSize); ++i) {
        std::uint8_t b = at(bytes, i);
        if (i == static_cast<int>(kUnicastVlanAddress) && b > kUnicastVlanOn) {
            b = kUnicastVlanOff;
        }
        const int r = i - static_cast<int>(kFirstPortmaskAddress);
        if (r >= 0 && r < kPortCount && (b & ~kPortmaskMarker) != 0) {
            b |= kPortmaskMarker;
        }
        texts.append(text_of(b));
    }
    return texts;
}

void verify_matrix_follows(const q7352form& form, const QByteArray& image) {
    for (int r = 0; r < kPortCount; ++r) {
        const MatrixRow member = decoderow(r, at(image, static_cast<int>(portmaskaddress(r))));
        for (int c = 0; c < kPortCount; ++c) {
            QVERIFY2(form.Check1[kPortCount * r + c]->isChecked() == member[c],
                     qPrintable(QStringLiteral("row %1 column %2").arg(r).arg(c)));
        }
    }
    QCOMPARE(form.Check2->isChecked(), at(image, kUnicastVlanAddress) == kUnicastVlanOn);
}

// What a load is asked to open that cannot be opened as an image file.
enum Unopenable { kMissing, kFolder, kFifo };

// Frees a window that hangs opening a FIFO: a few seconds on, if a reader still waits in
// its open, it opens the FIFO for writing and writes an image into it. A load that ends
// only then was blocked, and the test fails instead of hanging.
class FifoWatchdog {
public:
    explicit FifoWatchdog(const QString& fifo)
        : fifo_(QFile::encodeName(fifo).toStdString()), thread_([this] { watch(); }) {}
    ~FifoWatchdog() {
        {
            const std::lock_guard lock(mutex_);
            finished_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    bool fired() const { return fired_; }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::seconds(3), [this] { return finished_; })) {
            return;
        }
        // Without O_NONBLOCK this would wait for a reader that may never come.
        const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        fired_ = true;
        const QByteArray image = filled(kImageSize, 0x5A);
        [[maybe_unused]] const ssize_t written = ::write(fd, image.constData(), image.size());
        ::close(fd);
    }

    const std::filesystem::path fifo_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool finished_ = false;
    std::atomic<bool> fired_ = false;
    std::thread thread_; // last: it starts once the rest is made
};

} // namespace

class TransfersTest : public QObject {
    Q_OBJECT

private slots:
    void load_a_file_of_128_bytes() {
        Station s;
        QByteArray counting(kImageSize, 0);
        for (int i = 0; i < counting.size(); ++i) {
            counting[i] = static_cast<char>(i);
        }
        QVERIFY(!s.frames_shown());
        s.load(counting);

        QCOMPARE(field_texts(*s.form), texts_after_loading(counting));
        QCOMPARE(field_texts(*s.form)[0x7F], QStringLiteral("7F"));
        QCOMPARE(field_texts(*s.form)[0x0A], QStringLiteral("0A"));
        verify_matrix_follows(*s.form, counting);
        QVERIFY(s.frames_shown());
        QCOMPARE(s.dialog_starts, QStringList{s.apppath});
        QCOMPARE(s.form->CommonDialog1.file_name, s.apppath);
        QCOMPARE(QDir::currentPath(), s.apppath);
    }

    void load_keeps_the_fields_past_a_short_file_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("empty") << 0;
        QTest::newRow("one byte") << 1;
        QTest::newRow("a saved file") << 54;
        QTest::newRow("one short") << 127;
        QTest::newRow("longer") << 200;
    }

    void load_keeps_the_fields_past_a_short_file() {
        QFETCH(int, size);
        Station s;
        s.load(filled(kImageSize, 0xC3));
        const QStringList before = field_texts(*s.form);
        s.load(filled(size, 0x96));

        QStringList expected = texts_after_loading(filled(std::min<int>(size, kImageSize), 0x96));
        expected += before.mid(expected.size());
        QCOMPARE(field_texts(*s.form), expected);
    }

    void save_writes_54_bytes_and_keeps_a_tail_data() {
        QTest::addColumn<QByteArray>("existing");
        QTest::newRow("new file") << QByteArray();
        QTest::newRow("over a 128-byte image") << filled(kImageSize, 0xEE);
        QTest::newRow("over a short file") << filled(10, 0xEE);
    }

    void save_writes_54_bytes_and_keeps_a_tail() {
        QFETCH(QByteArray, existing);
        Station s;
        s.load(switch_image());
        const QString target = s.scratch.filePath("saved.bin");
        if (!existing.isEmpty()) {
            Station::write(target, existing);
        }
        s.answers.push_back(target);
        s.form->Command1_Click(5);

        QByteArray expected = existing.size() > 54 ? existing : QByteArray(54, 0);
        for (int i = 0; i < 54; ++i) {
            expected[i] = static_cast<char>(hex2tint(field_texts(*s.form)[i].toStdU16String()));
        }
        QCOMPARE(contents(target), expected);
        QCOMPARE(s.form->CommonDialog1.file_name, target);
        QCOMPARE(QDir::currentPath(), s.apppath);

        // The next dialog starts with the saved name; loading it back brings the same
        // fields 0 to 53.
        const QStringList before = field_texts(*s.form);
        s.answers.push_back(target);
        s.form->Command1_Click(1);
        QCOMPARE(s.dialog_starts.last(), target);
        QCOMPARE(field_texts(*s.form).mid(0, 54), before.mid(0, 54));
    }

    void cancel_changes_nothing_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("answer");
        QTest::newRow("load, cancelled") << 1 << QString();
        QTest::newRow("load, blanks") << 1 << QStringLiteral("   ");
        QTest::newRow("save, cancelled") << 5 << QString();
        QTest::newRow("save, blanks") << 5 << QStringLiteral("  ");
    }

    void cancel_changes_nothing() {
        QFETCH(int, command);
        QFETCH(QString, answer);
        Station s;
        s.form->CommonDialog1.file_name = s.scratch.filePath("earlier.bin");
        const QStringList before =
            QDir(s.apppath).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        QDir::setCurrent(s.scratch.path());
        s.answers.push_back(answer);
        s.form->Command1_Click(command);

        QCOMPARE(s.dialog_starts, QStringList{s.scratch.filePath("earlier.bin")});
        QCOMPARE(field_texts(*s.form), QStringList(kTddataCount, QString()));
        QVERIFY(!s.frames_shown());
        QCOMPARE(QDir(s.apppath).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before);
        QCOMPARE(s.form->CommonDialog1.file_name, s.scratch.filePath("earlier.bin"));
        QCOMPARE(QDir::currentPath(), s.apppath);
        QVERIFY(s.messages.isEmpty());
    }

    void an_unopenable_file_loads_nothing_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("missing") << int{kMissing};
        QTest::newRow("a folder") << int{kFolder};
        // Opening a FIFO for reading waits for a writer: the load must not open it so.
        QTest::newRow("a FIFO") << int{kFifo};
    }

    // Into a window that holds an image, and into one fresh from start-up: the fields,
    // the frames and the file stay as they were, and nothing is told.
    void an_unopenable_file_loads_nothing() {
        QFETCH(int, kind);
        for (const bool loaded_before : {true, false}) {
            Station s;
            const QString name = s.scratch.filePath("unopenable");
            if (kind == kFolder) {
                QVERIFY(QDir().mkdir(name));
            } else if (kind == kFifo) {
                QVERIFY(::mkfifo(QFile::encodeName(name).constData(), 0600) == 0);
            }
            if (loaded_before) {
                s.load(switch_image());
            }
            const QStringList before = field_texts(*s.form);
            const bool shown_before = s.frames_shown();
            {
                std::optional<FifoWatchdog> watchdog;
                if (kind == kFifo) {
                    watchdog.emplace(name);
                }
                s.answers.push_back(name);
                s.form->Command1_Click(1);
                QVERIFY2(!watchdog || !watchdog->fired(), "the load waited for a writer");
            }
            QCOMPARE(field_texts(*s.form), before);
            QCOMPARE(s.frames_shown(), shown_before);
            QVERIFY(s.messages.isEmpty());
            QCOMPARE(s.form->CommonDialog1.file_name, s.apppath);
            QCOMPARE(QFileInfo::exists(name), kind != kMissing);
        }
    }

    // The reason reads in Chinese, as the rest of the message does.
    void a_save_that_fails_is_told() {
        Station s;
        const QString name = s.scratch.filePath("no such folder/saved.bin");
        s.answers.push_back(name);
        s.form->Command1_Click(5);
        QCOMPARE(s.messages.size(), 1);
        QCOMPARE(s.messages[0].first, kNoticeTitle);
        QCOMPARE(s.messages[0].second,
                 QStringLiteral("无法写入文件 %1 (文件或文件夹不存在)!").arg(name));
    }

    void edit_mode_unlocks_typing_and_locks_it_again() {
        Station s;
        q7352form& form = *s.form;
        QTest::keyClicks(form.tddata[0], "A5");
        QCOMPARE(form.tddata[0]->text(), QString());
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
            form.tddata[1]->clear();
            QTest::keyClicks(form.tddata[1], "3c");
            QCOMPARE(form.tddata[1]->text(), expected.locked ? QString() : QStringLiteral("3c"));
        }
    }

    void read_loads_the_switch_image() {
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

    void read_without_the_signature_gives_up_after_seven_runs_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QByteArray>("cells"); // the switch's EEPROM, when it answers
        QByteArray swapped = switch_image();
        std::swap(swapped[0], swapped[1]);
        QByteArray second_wrong = switch_image();
        second_wrong[1] = '\x98';
        QTest::newRow("no switch") << ",absent" << QByteArray();
        QTest::newRow("99 55") << "" << swapped;
        QTest::newRow("55 98") << "" << second_wrong;
    }

    void read_without_the_signature_gives_up_after_seven_runs() {
        QFETCH(QString, options);
        QFETCH(QByteArray, cells);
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

        QCOMPARE(s.runs(), QStringList(7, "romdump 0x378"));
        QCOMPARE(s.pauses, QList<std::int32_t>(6, 2000));
        QCOMPARE(s.messages, (QList<std::pair<QString, QString>>{{kNoticeTitle, kNoAnswer}}));
        QVERIFY(!s.progress_shown_at_message);
        QVERIFY(!buttons_enabled_in_pause);
        QVERIFY(!QFile::exists(s.file("97.dat")));
        QCOMPARE(field_texts(*s.form), QStringList(kTddataCount, QString()));
        QVERIFY(s.frames_shown());
        QVERIFY(s.form->Command1[0]->isEnabled());
        QVERIFY(s.form->Command1[3]->isEnabled());
    }

    void a_stale_temp_dat_is_not_taken_for_a_read() {
        Station s;
        Station::write(s.file("temp.dat"), switch_image());
        // A reader that ends well but writes nothing: the probe in romdump's place.
        QVERIFY(QFile::remove(s.file("romdump")));
        QVERIFY(QFile::link(TOOL_PROBE, s.file("romdump")));
        s.form->win9x = true;
        s.form->Command1_Click(0);

        QCOMPARE(contents(s.file("runs.txt")).count('\n'), 7); // one line a run, no arguments
        QCOMPARE(s.messages.size(), 1);
        QCOMPARE(field_texts(*s.form), QStringList(kTddataCount, QString()));
        QCOMPARE(contents(s.file("temp.dat")), QByteArray(kImageSize, 0));
    }

    void set_stages_all_fields_and_writes_the_switch() {
        Station s;
        QByteArray loaded(kImageSize, 0);
        for (int i = 0; i < loaded.size(); ++i) {
            loaded[i] = static_cast<char>(0xFF - i);
        }
        loaded.replace(0, 2, bytes_of({0x55, 0x99})); // a set goes ahead only with the signature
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
        QVERIFY(s.form->progress == nullptr);
        QVERIFY(QFile::remove(s.file("hold")));
        s.wait_for_set();

        QCOMPARE(s.runs(), (QStringList{"romburn 0x378", "romdump 0x378"}));
        QCOMPARE(contents(s.file("switch.bin")), staged);
        QVERIFY(s.form->Command1[0]->isEnabled());
        QVERIFY(s.form->Command1[3]->isEnabled());
    }

    void read_click_set_read_changes_exactly_that_byte() {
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

    // A folder named on an old Latin-1 system: its byte 0xE9 is no valid UTF-8. temp.dat,
    // 97.dat and the tools are found in that very folder, and the tools run in it.
    void a_start_folder_that_is_no_valid_text_is_used_as_it_is_data() {
        QTest::addColumn<bool>("win9x");
        QTest::newRow("directly") << true;
        QTest::newRow("through allowio") << false;
    }

    void a_start_folder_that_is_no_valid_text_is_used_as_it_is() {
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
    void a_start_folder_gone_at_start_up_is_told_once_data() {
        QTest::addColumn<int>("command");
        QTest::newRow("read") << 0;
        QTest::newRow("set") << 3;
        QTest::newRow("load") << 1;
        QTest::newRow("save") << 5;
    }

    void a_start_folder_gone_at_start_up_is_told_once() {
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

    void a_command_that_cannot_start_is_told_once_data() {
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

    void a_command_that_cannot_start_is_told_once() {
        QFETCH(int, command);
        QFETCH(bool, win9x);
        QFETCH(QString, missing);
        QFETCH(QString, directory);
        QFETCH(QString, named);
        Station s;
        s.form->win9x = win9x;
        if (!missing.isEmpty()) {
            QVERIFY(QFile::remove(s.file(missing)));
        }
        if (!directory.isEmpty()) {
            QVERIFY(QDir().mkpath(s.file(directory)));
        }
        if (command == 3) {
            s.load(switch_image()); // a set needs an image to write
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
    void a_tool_that_ends_refused_is_told_once_data() {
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

    void a_tool_that_ends_refused_is_told_once() {
        QFETCH(int, command);
        QFETCH(bool, win9x);
        QFETCH(QString, missing);
        QFETCH(QString, named);
        Station s;
        s.use_the_real_allowio();
        s.form->win9x = win9x;
        if (missing.isEmpty()) {
            qputenv("Q7352_PORT", ("ppdev:" + s.file("no such port")).toLocal8Bit());
        } else {
            QVERIFY(QFile::remove(s.file(missing)));
        }
        s.load(switch_image());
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

    // What a set ends in, with the real tools on the switch as the options make it. The
    // notice is down before any message; only a written chip is read back.
    void set_tells_what_became_of_the_write_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("message"); // none: the confirmation stands instead
        QTest::addColumn<QStringList>("runs");
        QTest::addColumn<bool>("stored"); // the switch holds the new image
        const QStringList both{"romburn 0x378", "romdump 0x378"};
        QTest::newRow("a good write") << "" << QString() << both << true;
        // A last cycle nearly as long as the writer waits for one: read back before it is
        // over, the chip would answer nothing.
        QTest::newRow("a chip slow to store") << ",twr=15" << QString() << both << true;
        QTest::newRow("no switch")
            << ",absent" << stopped_at(0) << QStringList{"romburn 0x378"} << false;
        QTest::newRow("a chip that fails")
            << ",fail-after=10" << stopped_at(10) << QStringList{"romburn 0x378"} << false;
        QTest::newRow("a write-protected chip")
            << ",wp"
            << QStringLiteral("交换机中的VLAN配置与设置的不同，VLAN配置没有正确写入!\n"
                              "单元 2: 设置为 01，读出为 00\n"
                              "单元 13: 设置为 FE，读出为 FF\n"
                              "请重新设置到交换机!")
            << both << false;
    }

    void set_tells_what_became_of_the_write() {
        QFETCH(QString, options);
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

        if (message.isEmpty()) {
            QCOMPARE(s.messages, (QList<std::pair<QString, QString>>{}));
            QVERIFY(s.notice_shows(kWriteChecked));
        } else {
            QCOMPARE(s.messages, (QList<std::pair<QString, QString>>{{kNoticeTitle, message}}));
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
    void set_checks_the_switch_over_an_i2c_adapter() {
        const FakeI2cBoard board({{0, "fake USB bridge", AdapterKind::PlainI2c}});
        Station s;
        s.form->win9x = true;
        const QByteArray changed = s.change_the_factory_image();
        Station::write(board.cells(0), factory_image());
        const ChildSpec tool = board.program({}, "fake USB bridge");
        std::vector<std::pair<std::string, std::optional<QByteArray>>> before;
        for (const auto& [name, value] : tool.environment) {
            before.emplace_back(name, qEnvironmentVariableIsSet(name.c_str())
                                          ? std::optional(qgetenv(name.c_str()))
                                          : std::nullopt);
            qputenv(name.c_str(), QByteArray::fromStdString(*value));
        }
        s.form->show();
        s.form->Command1[3]->click();
        s.wait_for_set();
        for (const auto& [name, value] : before) {
            value ? qputenv(name.c_str(), *value) : qunsetenv(name.c_str());
        }

        QCOMPARE(s.messages, (QList<std::pair<QString, QString>>{}));
        QVERIFY(s.notice_shows(kWriteChecked));
        QCOMPARE(contents(board.cells(0)), changed);
        QCOMPARE(i2c_calls_by_run(board.record()).size(), 2u); // the writer and the check
    }

    // A set writes all 128 cells, so it goes ahead only when every field holds a byte that a
    // read of the switch or a load brought in; edits since are fine. Refused, it stages,
    // starts and writes nothing. Allowed, the hidden cells go back as the read or load left
    // them.
    void a_set_writes_only_bytes_that_a_read_or_load_brought_data() {
        QTest::addColumn<bool>("read");  // the switch is read first
        QTest::addColumn<int>("loaded"); // then a file of this many bytes is loaded
        QTest::addColumn<bool>("allowed");
        QTest::newRow("before any read or load") << false << 0 << false;
        QTest::newRow("after loading a saved file") << false << 54 << false;
        QTest::newRow("after a read") << true << 0 << true;
        QTest::newRow("after loading a whole image") << false << 128 << true;
        QTest::newRow("after a read and a saved file") << true << 54 << true;
    }

    void a_set_writes_only_bytes_that_a_read_or_load_brought() {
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
        QVERIFY(s.messages.isEmpty());
        QByteArray staged(kImageSize, 0);
        for (int i = 0; i < staged.size(); ++i) {
            staged[i] = static_cast<char>(hex2tint(field_texts(*s.form)[i].toStdU16String()));
        }
        QCOMPARE(contents(s.file("switch.bin")), staged);
        QCOMPARE(staged.mid(kShownTddataCount), (read ? factory : image).mid(kShownTddataCount));
        QCOMPARE(at(staged, kFirstPortmaskAddress) & 1, 0); // the edit
    }

    // A blank chip, all ff, never passes the read's signature test: the factory image that
    // comes with the program is loaded and set instead, and from then on the switch reads.
    void a_blank_switch_is_set_up_from_the_factory_image() {
        QCOMPARE(contents(QStringLiteral(FACTORY_IMAGE)), factory_image());
        Station s;
        Station::write(s.file("switch.bin"), filled(kImageSize, 0xFF));
        s.form->Command1_Click(0);
        QCOMPARE(s.messages, (QList<std::pair<QString, QString>>{{kNoticeTitle, kNoAnswer}}));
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
    void a_set_refuses_fields_that_show_no_byte_data() {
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

    void a_set_refuses_fields_that_show_no_byte() {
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
            QCOMPARE(at(contents(s.file("switch.bin")), fields[0]),
                     hex2tint(typed.toStdU16String()));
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
    void a_switch_that_stops_answering_is_told_part_written() {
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
    void a_set_that_cannot_start_takes_the_confirmation_down_data() {
        QTest::addColumn<QString>("missing");   // removed from apppath after the first set
        QTest::addColumn<QString>("directory"); // made a folder in apppath after the first set
        QTest::newRow("no romburn") << "romburn"
                                    << "";
        QTest::newRow("97.dat unwritable") << ""
                                           << "97.dat";
    }

    void a_set_that_cannot_start_takes_the_confirmation_down() {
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

    // The check's reader that can't start, or can't reach the switch, is told as a read's
    // reader would be, once, and the set is over.
    void a_check_that_cannot_read_back_is_told_as_a_read_data() {
        QTest::addColumn<bool>("win9x");
        QTest::addColumn<QString>("missing");   // removed from apppath before the set
        QTest::addColumn<QString>("directory"); // made a folder in apppath before the set
        QTest::addColumn<bool>("port_gone");    // the cell file spoilt once the writer ended
        QTest::addColumn<QString>("named");     // what the message names
        QTest::newRow("no romdump") << true << "romdump"
                                    << "" << false << "/romdump (";
        QTest::newRow("allowio finds no romdump") << false << "romdump"
                                                  << "" << false << "/romdump (程序不存在)";
        QTest::newRow("romdump finds no port") << true << ""
                                               << "" << true << "romdump 无法打开并口";
        QTest::newRow("temp.dat unwritable") << false << ""
                                             << "temp.dat" << false << "/temp.dat (";
    }

    void a_check_that_cannot_read_back_is_told_as_a_read() {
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
        if (!directory.isEmpty()) {
            QVERIFY(QDir().mkpath(s.file(directory)));
        }
        s.form->Command1[3]->click();
        if (port_gone) {
            connect(s.form->writer(), &ToolProcess::ended, this,
                    [&] { Station::write(s.file("switch.bin"), QByteArray()); });
        }
        s.wait_for_set();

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
    void the_check_waits_for_the_last_write_cycle_data() {
        QTest::addColumn<int>("settle"); // milliseconds
        QTest::addColumn<bool>("checked");
        QTest::newRow("read back at once") << 0 << false;
        QTest::newRow("read back after the cycle") << 600 << true;
    }

    void the_check_waits_for_the_last_write_cycle() {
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
            QVERIFY2(text.contains(QStringLiteral("单元 0: 设置为 55，读出为 FF")),
                     qPrintable(text));
            // Every cell but the seven port masks that were set to FF.
            QVERIFY2(text.contains(QStringLiteral("共有 121 个单元不同")), qPrintable(text));
        }
    }

    // The check's reader held by the probe in allowio's place: the set is not over, and a
    // read or a second set chosen meanwhile starts nothing.
    void read_and_set_wait_for_the_check() {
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
        QVERIFY(s.form->progress == nullptr);
        QVERIFY(s.notice_shows(kWritingNotice));
        QVERIFY(QFile::remove(s.file("hold")));
        s.wait_for_set();

        QCOMPARE(s.runs(), (QStringList{"romburn 0x378", "romdump 0x378"}));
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
    void closing_ends_the_set_untold_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<bool>("in_the_check");
        QTest::addColumn<QStringList>("runs");
        QTest::newRow("during the writer") << "" << false << QStringList{"romburn 0x378"};
        QTest::newRow("during a writer that fails")
            << ",absent" << false << QStringList{"romburn 0x378"};
        QTest::newRow("during the check")
            << ",wp" << true << QStringList{"romburn 0x378", "romdump 0x378"};
    }

    void closing_ends_the_set_untold() {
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

    // The window's sentence for a tool that could not open the port, and under it the tool's
    // own reason, which says what to do: for the read and for the set alike.
    void the_tools_own_reason_is_told_under_the_message_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("tool");
        QTest::newRow("read") << 0 << "romdump";
        QTest::newRow("set") << 3 << "romburn";
    }

    void the_tools_own_reason_is_told_under_the_message() {
        QFETCH(int, command);
        QFETCH(QString, tool);
        Station s;
        s.form->win9x = true;
        const QString reason = tool + ": port ppdev:/dev/parport0: no such device; modprobe ppdev";
        s.replace_tool(tool.toStdString(),
                       "#!/bin/sh\necho '" + reason.toUtf8() + "' >&2\nexit 3\n");
        s.load(switch_image());
        s.form->Command1_Click(command);
        if (command == 3) {
            s.wait_for_set();
        }

        const QString sentence = tool + " 无法打开并口，请检查并口的设置和访问权限!";
        QCOMPARE(s.messages,
                 (QList<std::pair<QString, QString>>{{kNoticeTitle, sentence + '\n' + reason}}));
    }

    // A port that another run holds (here the switch's cell file, held by the test) is told
    // as in use, to be tried again, not as a port to set up; read and set alike, started
    // directly or through allowio. The tool's own line names what holds it.
    void a_port_in_use_is_told_as_busy_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("win9x");
        QTest::addColumn<QString>("message");
        const QString busy =
            QStringLiteral(" 无法打开并口，并口正被其他程序使用，请在它空闲后再试!");
        QTest::newRow("read") << 0 << true << "romdump" + busy;
        QTest::newRow("read through allowio") << 0 << false << "romdump" + busy;
        QTest::newRow("set") << 3 << true << "romburn" + busy;
        QTest::newRow("set through allowio") << 3 << false << "romburn" + busy;
    }

    void a_port_in_use_is_told_as_busy() {
        QFETCH(int, command);
        QFETCH(bool, win9x);
        QFETCH(QString, message);
        Station s;
        s.use_the_real_allowio();
        qputenv("Q7352_PORT", "sim:" + bytes_of(s.at("switch.bin")));
        s.form->win9x = win9x;
        s.load(switch_image());
        const OpenedPort held = open_sim_port(s.at("switch.bin").string());
        QVERIFY2(held.port, held.error.c_str());
        s.form->Command1_Click(command);
        if (command == 3) {
            s.wait_for_set();
        }

        const QString cells = s.file("switch.bin");
        const QString said =
            QStringLiteral("%1: port sim:%2: %2 is in use by another run of a tool")
                .arg(command == 3 ? "romburn" : "romdump", cells);
        QCOMPARE(s.messages,
                 (QList<std::pair<QString, QString>>{{kNoticeTitle, message + '\n' + said}}));
        QVERIFY(s.pauses.isEmpty());
        QVERIFY(s.form->Command1[0]->isEnabled());
        QVERIFY(s.form->Command1[3]->isEnabled());
    }

    // A tool that is there but cannot run, a script whose interpreter is missing, is told
    // the same way whether the window starts it itself or allowio does; allowio's own line
    // follows.
    void a_tool_that_cannot_run_is_told_alike_on_both_paths_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("win9x");
        QTest::addColumn<QString>("tool");
        QTest::newRow("read") << 0 << true << "romdump";
        QTest::newRow("read through allowio") << 0 << false << "romdump";
        QTest::newRow("set") << 3 << true << "romburn";
        QTest::newRow("set through allowio") << 3 << false << "romburn";
    }

    void a_tool_that_cannot_run_is_told_alike_on_both_paths() {
        QFETCH(int, command);
        QFETCH(bool, win9x);
        QFETCH(QString, tool);
        Station s;
        s.use_the_real_allowio();
        s.form->win9x = win9x;
        s.replace_tool(tool.toStdString(), "#!/no/such/interpreter\n");
        s.load(switch_image());
        s.form->Command1_Click(command);
        if (command == 3 && s.form->writer()) {
            s.wait_for_set();
        }

        const QString expected =
            QStringLiteral("无法启动程序 %1 (不是可以运行的程序)!").arg(s.file(tool));
        QCOMPARE(s.messages.size(), 1);
        QCOMPARE(s.messages[0].first, kNoticeTitle);
        QCOMPARE(s.messages[0].second.section('\n', 0, 0), expected);
        const QString said = s.messages[0].second.section('\n', 1);
        QVERIFY2(win9x ? said.isEmpty() : said.startsWith("allowio: cannot run ./" + tool),
                 qPrintable(said));
    }

    // A 24C01 stores the last cell for up to 10 ms after the writer's end, answering
    // nothing: the check's reader never starts before that is over.
    void the_check_waits_a_whole_write_cycle_from_the_writers_end() {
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

    // romburn ends with 0 when it found no 97.dat to read: nothing was written, so the set
    // is told as ended unexpectedly, and no check reads the switch as if it were.
    void a_writer_that_found_no_image_is_no_write() {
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

        QCOMPARE(s.messages,
                 (QList<std::pair<QString, QString>>{
                     {kNoticeTitle, QStringLiteral("romburn 意外结束 (退出状态 0)，VLAN配置可能没有"
                                                   "写入交换机!请重新设置!")}}));
        QCOMPARE(s.runs(), QStringList{"romburn 0x378"});
        QVERIFY(s.form->checker() == nullptr);
        QCOMPARE(contents(s.file("switch.bin")), before);
    }

    // The check's reader that could not store what it read leaves temp.dat as the window
    // cleared it: an earlier read there, even one of the very image set, is never compared
    // as if it came from the switch.
    void a_check_whose_reader_stored_nothing_finds_no_earlier_read() {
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
    void closing_during_the_wait_starts_no_check() {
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
        QCOMPARE(s.runs(), QStringList{"romburn 0x378"});
        QVERIFY(s.form->checker() == nullptr);
        QVERIFY(s.messages.isEmpty());
    }

    // On a real X server: the notice stands where the read's panel would, over the middle
    // of the main window, leaves that window active, and goes away about three seconds
    // after the confirmation without a click. Run by its own test under Xvfb.
    void the_notice_stands_over_the_window_and_goes_by_itself() {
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
        const QPoint expected = progressposition(outer.x() * 15, outer.y() * 15, outer.width() * 15,
                                                 outer.height() * 15);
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
    void a_click_under_the_notice_reaches_the_window() {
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
    void the_focus_stays_on_the_command_data() {
        QTest::addColumn<int>("command");
        QTest::newRow("read") << 0;
        QTest::newRow("set") << 3;
    }
    void the_focus_stays_on_the_command() {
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

    void exit_leaves_a_running_writer_to_finish() {
        Station s;
        s.load(switch_image());
        Station::write(s.file("hold"), {});
        s.form->show();
        s.form->Command1_Click(3);
        QVERIFY(s.form->writer());
        const pid_t pid = s.form->writer()->pid();
        const QByteArray staged = contents(s.file("97.dat"));

        s.form->Command1_Click(4);
        QVERIFY(!s.form->isVisible());
        s.form.reset();
        QVERIFY(QFile::remove(s.file("hold")));

        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 1); // romburn wrote every cell
        QCOMPARE(contents(s.file("switch.bin")), staged);
    }

    void exit_during_a_pause_ends_the_read() {
        Station s(",absent");
        s.form->show();
        s.during_pause = [&] { s.form->Command1_Click(4); };
        QTimer::singleShot(0, s.form.get(), [&] { s.form->Command1_Click(0); });
        QApplication::exec();

        QCOMPARE(s.runs().size(), 1);
        QCOMPARE(s.pauses.size(), 1);
        QVERIFY(s.messages.isEmpty());
        QVERIFY(!s.form->isVisible());
    }
};

QTEST_MAIN(TransfersTest)
#include "transfers_test.moc"
