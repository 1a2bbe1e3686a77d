// SPDX-License-Identifier: GPL-2.0-or-later
// The load and save commands: what a file brings into the fields and what a save leaves in
// it, a cancelled dialog, a file that can't be opened or written.
#include "operator.h"
#include "station.h"
#include "transfers_test.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace q7352;
using namespace q7352::testing;

namespace {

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

void TransfersTest::load_a_file_of_128_bytes() {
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

void TransfersTest::load_keeps_the_fields_past_a_short_file_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("one byte") << 1;
    QTest::newRow("a saved file") << 54;
    QTest::newRow("one short") << 127;
    QTest::newRow("longer") << 200;
}

void TransfersTest::load_keeps_the_fields_past_a_short_file() {
    QFETCH(int, size);
    Station s;
    s.load(filled(kImageSize, 0xC3));
    const QStringList before = field_texts(*s.form);
    s.load(filled(size, 0x96));

    QStringList expected = texts_after_loading(filled(std::min<int>(size, kImageSize), 0x96));
    expected += before.mid(expected.size());
    QCOMPARE(field_texts(*s.form), expected);
}

void TransfersTest::save_writes_54_bytes_and_keeps_a_tail_data() {
    QTest::addColumn<QByteArray>("existing");
    QTest::newRow("new file") << QByteArray();
    QTest::newRow("over a 128-byte image") << filled(kImageSize, 0xEE);
    QTest::newRow("over a short file") << filled(10, 0xEE);
}

void TransfersTest::save_writes_54_bytes_and_keeps_a_tail() {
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

void TransfersTest::cancel_changes_nothing_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("answer");
    QTest::newRow("load, cancelled") << 1 << QString();
    QTest::newRow("load, blanks") << 1 << QStringLiteral("   ");
    QTest::newRow("save, cancelled") << 5 << QString();
    QTest::newRow("save, blanks") << 5 << QStringLiteral("  ");
}

void TransfersTest::cancel_changes_nothing() {
    QFETCH(int, command);
    QFETCH(QString, answer);
    Station s;
    s.form->CommonDialog1.file_name = s.scratch.filePath("earlier.bin");
    const QStringList before = QDir(s.apppath).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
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

void TransfersTest::an_unopenable_file_loads_nothing_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("missing") << int{kMissing};
    QTest::newRow("a folder") << int{kFolder};
    // Opening a FIFO for reading waits for a writer: the load must not open it so.
    QTest::newRow("a FIFO") << int{kFifo};
}

// Into a window that holds an image, and into one fresh from start-up: the fields,
// the frames and the file stay as they were, and nothing is told.
void TransfersTest::an_unopenable_file_loads_nothing() {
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
void TransfersTest::a_save_that_fails_is_told() {
    Station s;
    const QString name = s.scratch.filePath("no such folder/saved.bin");
    s.answers.push_back(name);
    s.form->Command1_Click(5);
    QCOMPARE(s.messages.size(), 1);
    QCOMPARE(s.messages[0].first, kNoticeTitle);
    QCOMPARE(s.messages[0].second,
             QStringLiteral("无法写入文件 %1 (文件或文件夹不存在)!").arg(name));
}
