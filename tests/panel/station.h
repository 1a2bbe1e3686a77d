// SPDX-License-Identifier: GPL-2.0-or-later
// The fixture of the command bar's tests (transfers_test.h): one scratch apppath with the
// real romdump and romburn and the simulated switch's cell file, one window started in it,
// and the images and texts that the tests compare with.
#pragma once

#include "file_contents.h"
#include "history/history.h"
#include "image/byte_text.h"
#include "image/eeprom_image.h"
#include "panel/progressdlg.h"
#include "panel/q7352form.h"
#include "panel/transfer_waiting.h"

#include <QByteArray>
#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace q7352::testing {

inline const QString kNoticeTitle = QStringLiteral("注意!");
inline const QString kNoAnswer = QStringLiteral("请检查交换机连接是否正确!");
inline const QString kBlankChip =
    QStringLiteral("交换机的EEPROM是空白的（没有配置），可以从文件读取 factory.dat 后设置到交换机");
inline const QString kWritingNotice = QStringLiteral("正在把VLAN配置写入交换机，请稍候。。。");
inline const QString kWriteChecked = QStringLiteral("VLAN配置已写入交换机并校验无误。");

inline QByteArray bytes_of(const std::filesystem::path& path) {
    return QByteArray::fromStdString(path.native());
}

inline QByteArray bytes_of(std::initializer_list<int> values) {
    QByteArray bytes;
    for (const int v : values) {
        bytes.append(static_cast<char>(v));
    }
    return bytes;
}

inline QByteArray filled(int size, int value) {
    return QByteArray(size, static_cast<char>(value));
}

// An image with the signature, the flag on, eight port masks and a pattern elsewhere.
inline QByteArray switch_image() {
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

inline QByteArray factory_image() {
    QByteArray image(kImageSize, 0);
    image[0] = '\x55';
    image[1] = '\x99';
    image[2] = '\x00';
    image.replace(static_cast<int>(kFirstPortmaskAddress), kPortCount, filled(kPortCount, 0xFF));
    return image;
}

// The image that a kept entry of history holds; empty when its file is gone.
inline QByteArray history_image(const HistoryEntry& entry, const History& history = History()) {
    const std::optional<EepromImage> image = history.image(entry);
    return image ? QByteArray(reinterpret_cast<const char*>(image->data()),
                              static_cast<qsizetype>(image->size()))
                 : QByteArray();
}

inline QString text_of(std::uint8_t byte) {
    const std::u16string text = tint2hex(byte);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::uint8_t at(const QByteArray& bytes, int i) {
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
        counted_tool("romdump", ROMDUMP);
        counted_tool("romburn", ROMBURN);
        std::filesystem::create_symlink(TOOL_PROBE, at("allowio"));
        qputenv("Q7352_PORT", "sim:" + bytes_of(at("switch.bin")) + port_options.toLocal8Bit());
        // The history of the station's sets, kept apart from the user's.
        qputenv("XDG_STATE_HOME", QFile::encodeName(scratch.path() + "/state"));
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

    // The tool, started by the window or by allowio, appends its name and arguments to
    // runs.txt, as the allowio probe appends its own, and its Q7352_PORT to ports.txt; waits
    // while a file "hold" is there, as the probe does, and then becomes the real one.
    void counted_tool(const std::string& name, const char* program) {
        replace_tool(
            name, QByteArray::fromStdString(
                      "#!/bin/sh\necho " + name +
                      " \"$@\" >>runs.txt\n"
                      "echo \"${Q7352_PORT-unset}\" >>ports.txt\n"
                      "i=0\nwhile [ -e hold ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done\n"
                      "exec '" +
                      program + "' \"$@\"\n"));
    }

    // A failure message of a read or a set: the window's sentence, the port it drove, then
    // what the tool said.
    static QString on_port(const QString& message, const QString& said = {},
                           const QString& port = QFile::decodeName(qgetenv("Q7352_PORT"))) {
        const QString text =
            message + QStringLiteral("\n端口: ") + port + QStringLiteral(" (用 q7352 port 更改)");
        return said.isEmpty() ? text : text + '\n' + said;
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
    QStringList ports() const { return lines_of(file("ports.txt")); }

    // Loads bytes through the load command, as the operator would.
    void load(const QByteArray& bytes) {
        const QString path = scratch.filePath("load.bin");
        write(path, bytes);
        answers.push_back(path);
        form->Command1_Click(1);
    }

    // The window's read of a switch that held image then, whatever the port or its options
    // make of the chip later (a switch that is gone now was there when it was read): a
    // stand-in romdump copies the image into temp.dat as the real one would; then the
    // counted one is put back. The read's runs and its pause are not counted.
    void read_as_it_stood(const QByteArray& image) {
        write(at("stood.bin"), image);
        replace_tool("romdump", "#!/bin/sh\ncp stood.bin temp.dat\n");
        std::vector<std::string> counts;
        for (const char* name : {"runs.txt", "ports.txt", "probe.txt", "port.txt"}) {
            if (!std::filesystem::exists(at(name))) {
                counts.emplace_back(name);
            }
        }
        form->Command1_Click(kReadFromSwitch);
        for (const std::string& name : counts) {
            std::filesystem::remove(at(name));
        }
        counted_tool("romdump", ROMDUMP);
        pauses.clear();
        QVERIFY(messages.isEmpty());
    }

    bool frames_shown() const { return !form->Frame1->isHidden() && !form->Frame2->isHidden(); }

    // A switch holding the factory image, and a window that read it and then had port 2
    // taken out of port 1's VLAN and the unicast flag set: cells 13 and 2 are to change.
    // Returns the image that a set then stages.
    QByteArray change_the_factory_image() {
        const QByteArray factory = factory_image();
        write(at("switch.bin"), factory);
        read_as_it_stood(factory);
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
inline QStringList texts_after_loading(const QByteArray& bytes) {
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

inline void verify_matrix_follows(const q7352form& form, const QByteArray& image) {
    for (int r = 0; r < kPortCount; ++r) {
        const MatrixRow member = decoderow(r, at(image, static_cast<int>(portmaskaddress(r))));
        for (int c = 0; c < kPortCount; ++c) {
            QVERIFY2(form.Check1[kPortCount * r + c]->isChecked() == member[c],
                     qPrintable(QStringLiteral("row %1 column %2").arg(r).arg(c)));
        }
    }
    QCOMPARE(form.Check2->isChecked(), at(image, kUnicastVlanAddress) == kUnicastVlanOn);
}

} // namespace q7352::testing
