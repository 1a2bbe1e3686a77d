// SPDX-License-Identifier: GPL-2.0-or-later
// The command bar's six buttons: read from switch, load from file, edit mode, set to
// switch, exit, save to file.
//
// The window meets the tools only through files in apppath and by starting them; of what
// they say it reads only their standard error, whose first lines a failure message shows.
// It waits for the reader but not for the writer, and it keeps the two off the port
// together: while a read or a set runs, the read and set buttons are disabled and both
// commands refuse to start, also when chosen during a read's pause.
//
// A set is over only when the switch has been read back: once the writer has written every
// cell and the chip's last write cycle must be over, the reader runs once and its temp.dat
// is compared with the image staged for the writer. Meanwhile a notice stands over the
// window, which stays usable; it ends in a confirmation that goes away by itself, or in
// one message saying what went wrong.
//
// Every path into apppath is built from the folder's bytes, never from their text form,
// which loses a byte that is no valid text. A window whose start folder was gone at
// start-up has no apppath: read, set, load and save then say so and touch nothing.
//
// What the operator is told is written in Chinese, the source of the translations that
// the window shows in its language.
#include "history/history.h"
#include "image/byte_text.h"
#include "image/eeprom_image.h"
#include "image/image_file.h"
#include "link/remembered_port.h"
#include "panel/progressdlg.h"
#include "panel/q7352form.h"
#include "panel/reasons.h"
#include "panel/text.h"
#include "panel/tool_command.h"
#include "panel/tool_process.h"
#include "tools/transfer_protocol.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

namespace q7352 {
namespace {

const char* const kEditCaption = QT_TRANSLATE_NOOP("q7352::q7352form", "编辑模式");
const char* const kLockCaption = QT_TRANSLATE_NOOP("q7352::q7352form", "锁定模式");

const char* const kNoticeTitle = QT_TRANSLATE_NOOP("q7352::q7352form", "注意!");
const char* const kNoAnswer = QT_TRANSLATE_NOOP("q7352::q7352form", "请检查交换机连接是否正确!");
const char* const kFolderGone =
    QT_TRANSLATE_NOOP("q7352::q7352form", "启动文件夹已不存在，请在现有的文件夹中重新启动程序!");
const char* const kWritingNotice =
    QT_TRANSLATE_NOOP("q7352::q7352form", "正在把VLAN配置写入交换机，请稍候。。。");
const char* const kWriteChecked =
    QT_TRANSLATE_NOOP("q7352::q7352form", "VLAN配置已写入交换机并校验无误。");
// The writer stops at the first cell that the switch does not acknowledge: the cells before
// it hold the new bytes, the rest the old ones.
const char* const kStoppedAnswering =
    QT_TRANSLATE_NOOP("q7352::q7352form", "交换机停止了应答，其中可能已有部分新的VLAN配置!"
                                          "请检查交换机连接是否正确，然后重新设置到交换机!");
// A set writes every cell, the 74 hidden ones too: only bytes that came from the switch or
// from a file go there, never the empty fields of a window that has neither read nor loaded.
const char* const kReadFirst = QT_TRANSLATE_NOOP(
    "q7352::q7352form",
    "窗口中没有完整的VLAN配置，请先从交换机读取，或从文件加载完整的配置(例如 factory.dat)!");
// With the count of the cells, for the forms of the English.
const char* const kBadFields = QT_TRANSLATE_N_NOOP(
    "q7352::q7352form", "单元 %1 不是两位十六进制数，请在编辑模式中改正后再设置到交换机!");
const char* const kNoSignature = QT_TRANSLATE_NOOP(
    "q7352::q7352form",
    "单元 0、1 不是标志 55 99，这不是交换机的VLAN配置!请从交换机读取或从文件重新加载!");
// Every set keeps the image it writes over; one that can't be kept is not written.
const char* const kNotKept = QT_TRANSLATE_NOOP(
    "q7352::q7352form", "无法把交换机原有的VLAN配置保存到历史记录中，没有写入交换机!");
constexpr std::size_t kSavedBytes = kShownTddataCount;
// The port of a read or a set, under its notice and its failure message, and how to change it.
const char* const kReadingFrom = QT_TRANSLATE_NOOP("q7352::q7352form", "正在从 %1 读取…");
const char* const kWritingTo = QT_TRANSLATE_NOOP("q7352::q7352form", "正在向 %1 写入…");
const char* const kPortLine =
    QT_TRANSLATE_NOOP("q7352::q7352form", "端口: %1 (用 q7352 port 更改)");
const char* const kNoPort =
    QT_TRANSLATE_NOOP("q7352::q7352form", "不知道该用哪个端口，请用 q7352 port SETTING 选择端口!");

std::filesystem::path file_path(const QString& name) {
    return std::filesystem::path(QFile::encodeName(name).toStdString());
}

// apppath followed by a separator and the name, joined as they stand.
std::filesystem::path in_apppath(const std::filesystem::path& apppath, const char* name) {
    return apppath.native() + (kHostPlatform == Platform::Windows ? '\\' : '/') + name;
}

QString cannot_start(const std::filesystem::path& program, const QString& reason) {
    return q7352form::tr("无法启动程序 %1 (%2)!")
        .arg(QDir::toNativeSeparators(displaypath(program)), reason);
}

QString cannot_write(const std::filesystem::path& file, const std::error_code& error) {
    return q7352form::tr("无法写入文件 %1 (%2)!")
        .arg(QDir::toNativeSeparators(displaypath(file)), reason_text(error));
}

QString cannot_read(const std::filesystem::path& file, const QString& reason) {
    return q7352form::tr("无法读取文件 %1 (%2)!")
        .arg(QDir::toNativeSeparators(displaypath(file)), reason);
}

// All 128 cells of the reader's temp.dat: empty, or why it could not be read whole.
QString read_whole_image(const std::filesystem::path& temp, EepromImage& image) {
    const ReadResult read = read_image_file(temp, image);
    if (read.error || read.count < image.size()) {
        return cannot_read(temp,
                           read.error ? reason_text(read.error) : q7352form::tr("文件不足128字节"));
    }
    return {};
}

// How a tool ended that the window has no meaning for: its status, or the signal.
QString how_it_ended(const ToolProcess& process) {
    if (const std::optional<int> signal = process.end_signal()) {
        return q7352form::tr("信号 %1").arg(*signal);
    }
    if (const std::optional<int> status = process.exit_status()) {
        return q7352form::tr("退出状态 %1").arg(*status);
    }
    return q7352form::tr("结束状态不明");
}

// The window's two-digit text of a byte.
QString byte_text(std::uint8_t byte) {
    return qstring(tint2hex(byte));
}

// Exactly the two digits of a byte: what the field shows is then the byte that goes to the
// switch, and the byte that the flag or the matrix shows when the field is one of theirs.
bool two_digits(const QString& text) {
    const std::u16string_view digits = utf16(text);
    return digits.size() == 2 && checkhex(digits.substr(0, 1)) && checkhex(digits.substr(1));
}

// The first cells of a list, numbered as the byte page labels them, "、" between them and
// "等" after them when there are more.
QString cell_numbers(const std::vector<std::size_t>& cells) {
    QStringList numbers;
    for (std::size_t k = 0; k < cells.size() && k < kCellsNamed; ++k) {
        numbers.append(QString::number(cells[k]));
    }
    return numbers.join(q7352form::tr("、", "between cell numbers")) +
           (cells.size() > kCellsNamed ? q7352form::tr(" 等", "after the cell numbers named")
                                       : QString());
}

// The switch holds something else than was set: the first cells that differ, numbered as
// the byte page labels them, with the set and the read value as the fields show them.
QString mismatch(const EepromImage& set, const EepromImage& read) {
    const std::vector<std::size_t> cells = differingcells(set, read);
    if (cells.empty()) {
        return {};
    }
    // The write did not take, or another program wrote the switch between the write and
    // the check: the read cannot tell the two apart.
    QStringList lines{q7352form::tr("交换机中的VLAN配置与设置的不同，VLAN配置没有正确写入!"),
                      q7352form::tr("也可能是另一个程序在设置期间写入了交换机!")};
    for (std::size_t k = 0; k < cells.size() && k < kCellsNamed; ++k) {
        const std::size_t i = cells[k];
        lines.append(q7352form::tr("单元 %1: 设置为 %2，读出为 %3")
                         .arg(i)
                         .arg(byte_text(set[i]), byte_text(read[i])));
    }
    if (cells.size() > kCellsNamed) {
        lines.append(q7352form::tr("……共有 %1 个单元不同").arg(cells.size()));
    }
    lines.append(q7352form::tr("请重新设置到交换机!"));
    return lines.join(QLatin1Char('\n'));
}

// What the operator is told of a tool that did not do its work, for the read and the set
// alike: one row an outcome. A "%1" in the message stands for the tool's name.
struct ToolMessage {
    ToolOutcome outcome;
    const char* message;
};

const ToolMessage kToolMessages[] = {
    {ToolOutcome::PortUnavailable,
     QT_TRANSLATE_NOOP("q7352::q7352form", "%1 无法打开并口，请检查并口的设置和访问权限!")},
    {ToolOutcome::PortInUse,
     QT_TRANSLATE_NOOP("q7352::q7352form",
                       "%1 无法打开并口，并口正被其他程序使用，请在它空闲后再试!")},
    {ToolOutcome::NoAcknowledge, kStoppedAnswering},
    // A read that broke off is no image: the fields keep their texts, and a set's check
    // compares nothing.
    {ToolOutcome::ReadBrokenOff,
     QT_TRANSLATE_NOOP("q7352::q7352form",
                       "%1 读取交换机时中断，没有读到全部单元，读到的内容没有采用!"
                       "请检查交换机连接是否正确，然后再试!")},
};

// What the operator can act on when a tool ended without doing its work: allowio refused
// to start it, or the outcome is one of kToolMessages. Empty for any other outcome.
QString tool_failure(Tool tool, ToolOutcome outcome, const std::filesystem::path& apppath) {
    const char* name = tool_name(tool);
    if (refused_by_allowio(outcome)) {
        return cannot_start(in_apppath(apppath, name), allowio_refusal(outcome));
    }
    for (const ToolMessage& row : kToolMessages) {
        if (row.outcome == outcome) {
            return q7352form::tr(row.message).replace(QLatin1String("%1"), QLatin1String(name));
        }
    }
    return {};
}

// A failure of a read or a set: the window's sentence, the port on a line of its own, then
// what the tool said on its standard error, its own reason, which the sentence only sums up.
QString on_port(const QString& message, const std::string& port, const QString& said = {}) {
    const QString text = message + QLatin1Char('\n') + q7352form::port_line(port);
    return said.isEmpty() ? text : text + QLatin1Char('\n') + said;
}

// What a set tells of its tool when it ended in a way that kToolMessages does not name
// (%1: how it ended).
QString unexpected_end(Tool tool) {
    return tool == Tool::Writer
               ? q7352form::tr("romburn 意外结束 (%1)，VLAN配置可能没有写入交换机!请重新设置!")
               : q7352form::tr("romdump 意外结束 (%1)，写入的VLAN配置没有校验!请重新设置!");
}

} // namespace

void q7352form::Command1_Click(int index) {
    switch (index) {
    case kReadFromSwitch:
        read_from_switch();
        break;
    case kLoadFromFile:
        load_from_file();
        break;
    case kEditMode:
        toggle_edit_mode();
        break;
    case kSetToSwitch:
        set_to_switch();
        break;
    case kExit:
        close();
        break;
    case kSaveToFile:
        save_to_file();
        break;
    default:
        break;
    }
}

void q7352form::read_from_switch() {
    if (transfer_running() || !check_folder()) {
        return;
    }
    const std::optional<std::string> port = decide_port();
    if (!port) {
        return;
    }
    if (writing != nullptr) {
        writing->hide(); // the confirmation of the set before
    }
    show_reading(*port, true);
    readswitch(*port);
    show_reading(*port, false);
    Frame1->show();
    Frame2->show();
}

void q7352form::show_reading(const std::string& port, bool shown) {
    reading_ = shown;
    show_transfer_state();
    if (!shown) {
        progress->hide();
        return;
    }
    if (progress == nullptr) {
        progress = new progressdlg(this);
    }
    progress->Label2->setText(tr(kReadingFrom).arg(settingtext(port)));
    progress->showover(*this);
}

void q7352form::readswitch(const std::string& port) {
    const ReadEnd read = read_into_temp(port);
    if (read.how == SwitchRead::Ending) {
        return;
    }
    if (read.how == SwitchRead::Failed) {
        progress->hide();
        tell(on_port(read.failure, port, read.said));
        return;
    }
    if (read.how == SwitchRead::GaveUp) {
        // Whether a chip answers at all tells a blank one from a missing cable.
        const QString blank = blank_chip(port);
        progress->hide();
        tell(blank.isEmpty() ? on_port(tr(kNoAnswer), port, read.said) : on_port(blank, port));
        return;
    }
    EepromImage image{};
    const ReadResult result = read_image_file(in_apppath(apppath, kReaderImageFile), image);
    set_fields(std::span(image).first(result.count));
}

q7352form::ReadEnd q7352form::read_into_temp(const std::string& port) {
    if (const QString failure = clear_temp(); !failure.isEmpty()) {
        return {SwitchRead::Failed, failure, {}};
    }
    const std::filesystem::path temp = in_apppath(apppath, kReaderImageFile);
    ReadSequence read(ReadOrder::PauseThenTest);
    QString said;
    while (!read.over()) {
        switch (read.step()) {
        case ReadStep::Running: {
            const Launch reader = start_tool(Tool::Reader, win9x, port);
            if (!reader.process) {
                return {SwitchRead::Failed, reader.failure, {}};
            }
            if (!reader.process->wait_for_end()) {
                return {}; // the application is ending
            }
            // A reader that ended in a way the operator can't act on has made its run all
            // the same, and its file is tested.
            said = reader.process->said();
            const ToolOutcome outcome = tool_outcome(Tool::Reader, reader.process->exit_status(),
                                                     through_allowio(win9x, port));
            if (const QString failure = tool_failure(Tool::Reader, outcome, apppath);
                !failure.isEmpty()) {
                return {SwitchRead::Failed, failure, said};
            }
            read.ran();
            break;
        }
        case ReadStep::Pausing:
            if (!prompts.pause(static_cast<std::int32_t>(kPauseBetweenRuns.count()))) {
                return {};
            }
            read.paused();
            break;
        case ReadStep::Testing: {
            std::array<std::uint8_t, kSignature.size()> head{};
            const ReadResult result = read_image_file(temp, head);
            read.tested(goodread(std::span(head).first(result.count)));
            break;
        }
        case ReadStep::Accepted:
        case ReadStep::GaveUp:
            break;
        }
    }
    if (read.step() == ReadStep::GaveUp) {
        return {SwitchRead::GaveUp, {}, said};
    }
    imaged_port_ = port;
    return {SwitchRead::Accepted, {}, said};
}

void q7352form::set_to_switch() {
    if (transfer_running()) {
        return;
    }
    if (writing != nullptr) {
        writing->hide(); // the confirmation of the set before, which must not stand over a refusal
    }
    if (!check_folder()) {
        return;
    }
    if (sourced_.any() && !sourced_.all() && !complete_from_switch()) {
        return;
    }
    if (const QString refusal = set_refusal(); !refusal.isEmpty()) {
        tell(refusal);
        return;
    }
    const std::optional<std::string> port = decide_port();
    if (!port) {
        return;
    }
    if (imaged_port_ != *port && !read_before_set(*port)) {
        return;
    }
    set_.steps.begin();
    if (!stageimage() || !keep_before_image(*port)) {
        set_.steps.end();
        return;
    }
    set_.steps.advance();
    imaged_port_.clear(); // from the writer's first byte on, the switch holds another image
    Launch writer = start_tool(Tool::Writer, win9x, *port);
    if (!writer.process) {
        set_.steps.end();
        tell(on_port(writer.failure, *port));
        return;
    }
    set_.writer = std::move(writer.process);
    set_.win9x = win9x;
    set_.port = *port;
    connect(set_.writer.get(), &ToolProcess::ended, this, &q7352form::writer_ended);
    show_transfer_state();
    if (writing == nullptr) {
        writing = progressdlg::notice(this, tr(kWritingNotice));
    }
    writing->Label1->setText(tr(kWritingNotice));
    writing->Label2->setText(tr(kWritingTo).arg(settingtext(set_.port)));
    writing->showover(*this);
}

// The fields may hold edits, and a load's image is not the switch's: what the switch holds
// is read as a read does, leaving the fields as they are. A switch that never shows the
// signature is kept as such, and the set goes on.
bool q7352form::read_before_set(const std::string& port) {
    show_reading(port, true);
    const ReadEnd read = read_into_temp(port);
    show_reading(port, false);
    if (read.how == SwitchRead::Failed) {
        tell(on_port(read.failure, port, read.said));
    }
    return read.how == SwitchRead::Accepted || read.how == SwitchRead::GaveUp;
}

bool q7352form::keep_before_image(const std::string& port) {
    const std::filesystem::path temp = in_apppath(apppath, kReaderImageFile);
    EepromImage before{};
    if (const QString failure = read_whole_image(temp, before); !failure.isEmpty()) {
        tell(on_port(failure, port));
        return false;
    }
    const std::string error = History().record(
        HistoryWriter::Window, port, before,
        goodread(before) ? BeforeImage::Configured : BeforeImage::Unsigned, set_.staged);
    if (!error.empty()) {
        tell(on_port(tr(kNotKept), port, QString::fromLocal8Bit(error)));
        return false;
    }
    return true;
}

void q7352form::writer_ended() {
    if (set_.steps.step() != SetStep::Writing || !tool_step_done(*set_.writer)) {
        return;
    }
    QTimer::singleShot(write_settle, Qt::PreciseTimer, this, &q7352form::check_write);
}

void q7352form::check_write() {
    if (set_.steps.step() != SetStep::Settling) {
        return;
    }
    set_.steps.advance();
    if (const QString failure = clear_temp(); !failure.isEmpty()) {
        end_set(failure);
        return;
    }
    Launch checker = start_tool(Tool::Reader, set_.win9x, set_.port);
    if (!checker.process) {
        end_set(checker.failure);
        return;
    }
    set_.checker = std::move(checker.process);
    connect(set_.checker.get(), &ToolProcess::ended, this, &q7352form::checker_ended);
}

void q7352form::checker_ended() {
    if (set_.steps.step() != SetStep::Checking || !tool_step_done(*set_.checker)) {
        return;
    }
    const std::filesystem::path temp = in_apppath(apppath, kReaderImageFile);
    EepromImage read{};
    const QString& said = set_.checker->said();
    if (const QString failure = read_whole_image(temp, read); !failure.isEmpty()) {
        end_set(failure, said);
        return;
    }
    imaged_port_ = set_.port; // what the switch holds now, whether it is what was set or not
    if (const QString differs = mismatch(set_.staged, read); !differs.isEmpty()) {
        end_set(differs, said);
        return;
    }
    set_.steps.advance();
    show_transfer_state();
    writing->Label1->setText(tr(kWriteChecked));
    writing->Label2->setText(port_line(set_.port));
    writing->hideafter(kConfirmationShown);
}

// The end of a step whose tool has ended: true when the tool did its work and the set goes
// on; otherwise the set is over and told why.
bool q7352form::tool_step_done(const ToolProcess& process) {
    const Tool tool = *set_.steps.tool();
    const ToolOutcome outcome =
        tool_outcome(tool, process.exit_status(), through_allowio(set_.win9x, set_.port));
    if (set_.steps.tool_ended(outcome)) {
        return true;
    }
    QString failure = tool_failure(tool, outcome, apppath);
    if (failure.isEmpty()) {
        failure = unexpected_end(tool).arg(how_it_ended(process));
    }
    end_set(failure, process.said());
    return false;
}

// The notice goes before the message, so that it never stands over it.
void q7352form::end_set(const QString& message, const QString& said) {
    writing->hide();
    set_.steps.end();
    show_transfer_state();
    tell(on_port(message, set_.port, said));
}

QString q7352form::port_line(const std::string& port) {
    return tr(kPortLine).arg(settingtext(port));
}

// Decided anew for each read and each set, whose tools then all drive that one port.
std::optional<std::string> q7352form::decide_port() {
    ChosenPort chosen = chosen_port();
    if (!chosen.error.empty()) {
        tell(tr(kNoPort) + QLatin1Char('\n') + QString::fromLocal8Bit(chosen.error));
        return std::nullopt;
    }
    return std::move(chosen.setting);
}

QString q7352form::set_refusal() const {
    if (!sourced_.all()) {
        return tr(kReadFirst);
    }
    std::vector<std::size_t> bad;
    for (std::size_t i = 0; i < tddata.size(); ++i) {
        if (!two_digits(tddata[i]->text())) {
            bad.push_back(i);
        }
    }
    if (!bad.empty()) {
        return tr(kBadFields, nullptr, static_cast<int>(bad.size())).arg(cell_numbers(bad));
    }
    for (std::size_t i = 0; i < kSignature.size(); ++i) {
        if (hex2tint(utf16(tddata[kSignatureAddress + i]->text())) != kSignature[i]) {
            return tr(kNoSignature);
        }
    }
    return {};
}

// A reader run that stores nothing leaves the zeros, which no read takes for the switch's.
QString q7352form::clear_temp() {
    imaged_port_.clear();
    set_folder();
    const std::filesystem::path temp = in_apppath(apppath, kReaderImageFile);
    const EepromImage zeros{};
    if (const std::error_code error = write_image_file(temp, zeros).error) {
        return cannot_write(temp, error);
    }
    return {};
}

q7352form::Launch q7352form::start_tool(Tool tool, std::optional<bool> how,
                                        const std::string& port) const {
    set_folder();
    const ToolCommand command = tool_command(tool, apppath, how, port);
    ToolProcess::Started started = ToolProcess::start(command, apppath);
    if (!started.process) {
        return {nullptr, cannot_start(command.program, started.error)};
    }
    return {std::move(started.process), {}};
}

bool q7352form::stageimage() {
    if (!check_folder()) {
        return false;
    }
    set_folder();
    EepromImage image{};
    std::transform(tddata.begin(), tddata.end(), image.begin(),
                   [](const QLineEdit* field) { return hex2tint(utf16(field->text())); });
    const std::filesystem::path staged = in_apppath(apppath, kWriterImageFile);
    if (const std::error_code error = write_image_file(staged, image).error) {
        tell(cannot_write(staged, error));
        return false;
    }
    set_.staged = image;
    return true;
}

bool q7352form::transfer_running() const {
    return reading_ || setting();
}

void q7352form::show_transfer_state() {
    enable_keeping_focus({Command1[kReadFromSwitch], Command1[kSetToSwitch]}, !transfer_running());
}

void q7352form::load_from_file() {
    if (!check_folder()) {
        return;
    }
    const QString name = prompts.open_file(this, dialog_start());
    if (name.trimmed().isEmpty()) {
        set_folder();
        return;
    }
    EepromImage image{};
    const ReadResult read = read_image_file(file_path(name), image);
    // A file that cannot be opened, or not read at all, changes nothing.
    if (!read.error || read.count > 0) {
        set_folder();
        Frame1->show();
        Frame2->show();
        set_fields(std::span(image).first(read.count));
    }
    CommonDialog1.file_name = textfolder(apppath);
}

void q7352form::save_to_file() {
    if (!check_folder()) {
        return;
    }
    const QString name = prompts.save_file(this, dialog_start());
    set_folder();
    if (name.trimmed().isEmpty()) {
        return;
    }
    std::array<std::uint8_t, kSavedBytes> bytes{};
    std::transform(tddata.begin(), tddata.begin() + kSavedBytes, bytes.begin(),
                   [](const QLineEdit* field) { return hex2tint(utf16(field->text())); });
    // A save that did not reach the disk is told, not passed over: the operator would take
    // the configuration for kept.
    if (const std::error_code error = write_image_file(file_path(name), bytes).error) {
        tell(cannot_write(file_path(name), error));
    }
    // Saved over temp.dat, the fields are no longer the switch's image there.
    std::error_code error;
    if (std::filesystem::equivalent(file_path(name), in_apppath(apppath, kReaderImageFile),
                                    error)) {
        imaged_port_.clear();
    }
    CommonDialog1.file_name = name;
    set_folder();
}

void q7352form::toggle_edit_mode() {
    for (int i = 0; i < kShownTddataCount; ++i) {
        tddata[i]->setEnabled(locked);
    }
    Command1[kEditMode]->setText(tr(locked ? kLockCaption : kEditCaption));
    locked = !locked;
}

// Fields past the end of bytes keep their texts. Each field gets its byte's digits
// without a leading zero first, and "0" in front when that is one digit: only the
// two-digit text moves the flag or the matrix.
void q7352form::set_fields(std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        QLineEdit* field = tddata[i];
        field->setText(QString::number(bytes[i], 16).toUpper());
        if (field->text().size() == 1) {
            field->setText(QLatin1Char('0') + field->text());
        }
        sourced_.set(i);
    }
}

QString q7352form::dialog_start() const {
    return CommonDialog1.file_name.isEmpty() ? CommonDialog1.initial_folder
                                             : CommonDialog1.file_name;
}

// Paths built from an empty apppath would point into the root folder.
bool q7352form::check_folder() {
    if (apppath.empty()) {
        tell(tr(kFolderGone));
        return false;
    }
    return true;
}

void q7352form::set_folder() const {
    std::error_code error;
    std::filesystem::current_path(apppath, error);
}

void q7352form::tell(const QString& text) {
    prompts.message(this, tr(kNoticeTitle), text);
}

} // namespace q7352
