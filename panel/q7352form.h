// SPDX-License-Identifier: GPL-2.0-or-later
// The main window of vlanpanel: the banner, the contact list, the welcome page, the
// command bar, the port matrix page and the byte page, with the handlers that keep the
// matrix, the flag box and the byte fields in step.
#pragma once

#include "image/eeprom_image.h"
#include "panel/tool_process.h"
#include "panel/transfer_prompts.h"
#include "tools/transfer_protocol.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace q7352 {

class progressdlg;

// What the open and save dialogs start with; the dialogs themselves are shown by the file
// commands.
struct CommonDialog {
    QString initial_folder;
    QString file_name;
};

inline constexpr int kCommand1Count = 6;
// The command bar's buttons, by the index of each in Command1.
enum Command1Index {
    kReadFromSwitch = 0,
    kLoadFromFile = 1,
    kEditMode = 2,
    kSetToSwitch = 3,
    kExit = 4,
    kSaveToFile = 5,
};
inline constexpr int kCheck1Count = 64;
inline constexpr int kLabel3Count = 16;
inline constexpr int kTddataCount = 128;
inline constexpr int kShownTddataCount = static_cast<int>(kShownByteCount);
inline constexpr int kOption1Count = 5;
inline constexpr int kCommand3Count = 2;
// Combo1 is a control family with one member, index 1.
inline constexpr int kCombo1Index = 1;

// How long the confirmation of a checked write stays up.
inline constexpr int kConfirmationShown = 3000; // milliseconds

class q7352form : public QWidget {
    Q_OBJECT

public:
    explicit q7352form(QWidget* parent = nullptr);

    // Form-level values. apppath holds the start folder's bytes as the system gave them; it
    // is empty when that folder was already gone at start-up.
    std::filesystem::path apppath;
    bool locked = true;
    std::optional<bool> win9x; // empty until the operating system is chosen

    // Top level, in creation order.
    QListWidget* List1;
    CommonDialog CommonDialog1;
    QFrame* Frame3;
    QFrame* Frame1;
    QFrame* Frame2;
    QFrame* Frame4;
    QLabel* Image1;

    // Command bar.
    std::array<QPushButton*, kCommand1Count> Command1;
    QComboBox* Combo1;

    // Matrix page.
    std::array<QLabel*, kLabel3Count> Label3;
    std::array<QCheckBox*, kCheck1Count> Check1;
    QFrame* Line1;
    QCheckBox* Check2;
    QLabel* Label1;
    std::array<QPushButton*, kCommand3Count> Command3;

    // Byte page.
    std::array<QLineEdit*, kTddataCount> tddata;
    std::array<QLabel*, kShownTddataCount> Label4;

    // Welcome page.
    QListWidget* List2;
    std::array<QRadioButton*, kOption1Count> Option1;
    QPushButton* Command2;
    // Above the welcome text, the port that the tools drive and how to change it; below
    // it, what the choice of operating system does on Linux.
    QLabel* PortLine;
    QLabel* LinuxNote;

    void Form_Load();
    void Form_Unload();

    void Command1_Click(int index);
    void Option1_Click(int index);
    void Command2_Click();
    void Combo1_Change(int index);

    void Check1_Click(int index);
    void Check2_Click();
    void tddata_Change(int index);

    void Command3_Click(int index);
    void fillmatrix();
    void clearmatrix();

    // Reading and writing the switch, and the file commands (q7352form_commands.cpp).
    bool stageimage();               // false when "97.dat" could not be written
    progressdlg* progress = nullptr; // made at the first read, then kept
    progressdlg* writing = nullptr;  // the notice of a write, made at the first set, then kept
    TransferPrompts prompts = standard_prompts();
    // "端口: PORT (用 q7352 port 更改)": the port, and how to change it.
    static QString port_line(const std::string& port);
    std::chrono::milliseconds write_settle = kWriteSettle;
    // The writer started last; it may have ended already.
    const ToolProcess* writer() const { return set_.writer.get(); }
    // The reader that checked or checks the write started last.
    const ToolProcess* checker() const { return set_.checker.get(); }
    bool reading() const { return reading_; }
    // Where the set stands: Writing, Settling or Checking while it waits for the writer,
    // the chip or the reader; Idle once what came of it has been told.
    SetStep setstep() const { return set_.steps.step(); }
    // From the start of a set until what came of it has been told.
    bool setting() const { return set_.steps.running(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void create_controls();
    void wire_signals();

    // A tool started in apppath, or why it could not be.
    struct Launch {
        std::unique_ptr<ToolProcess> process;
        QString failure;
    };
    void read_from_switch();
    void readswitch(const std::string& port); // only inside read_from_switch, which shows
                                              // the progress window
    // The reader's runs of a read of port; the fields are left as they are.
    enum class SwitchRead {
        Accepted, // a run's image began with the signature; temp.dat holds it
        GaveUp,   // no run's did; temp.dat holds the last run's
        Failed,   // a run failed, and failure says why
        Ending,   // the application is ending
    };
    struct ReadEnd {
        SwitchRead how = SwitchRead::Ending;
        QString failure;
        QString said; // by the last reader run
    };
    ReadEnd read_into_temp(const std::string& port);
    void show_reading(const std::string& port, bool shown); // around a read_into_temp
    void set_to_switch();
    // Before a set of a short file's bytes (the window saves 54): reads the switch for the
    // cells the file did not hold, keeps the file's, and tells so; false when the read did
    // not bring them (q7352form_completion.cpp).
    bool complete_from_switch();
    bool read_before_set(const std::string& port); // false, and told, when the set must end
    // Keeps the image that port's switch holds in the history before a set writes over it:
    // temp.dat when it holds an image of that port, else the image of a read made now.
    // False, and told why, when the set must not go on.
    bool keep_before_image(const std::string& port);
    QString set_refusal() const; // why the fields can't go to the switch; empty when they can
    // The handlers of the set's steps, each ending the step that its name gives.
    void writer_ended();  // Writing
    void check_write();   // Settling: reads the switch back once the last write cycle is over
    void checker_ended(); // Checking, and Comparing
    bool tool_step_done(const ToolProcess& process);
    // The set is over, and message tells why, then the port and what its tool said.
    void end_set(const QString& message, const QString& said = {});
    // The port of a read's or a set's tools, by link's one rule; none, and told why, when
    // the remembered one cannot be taken.
    std::optional<std::string> decide_port();
    QString clear_temp(); // empty, or why temp.dat could not be filled
    Launch start_tool(Tool tool, std::optional<bool> how, const std::string& port) const;
    // After a read whose runs never showed the signature, romdump's probe asked once on
    // port: the message for a chip that answers and holds no configuration, else empty
    // (q7352form_presence.cpp).
    QString blank_chip(const std::string& port) const;
    void load_from_file();
    void save_to_file();
    void toggle_edit_mode();
    // Reads and writes refuse to start while either runs: one tool drives the port.
    bool transfer_running() const;
    void show_transfer_state();
    void enable_keeping_focus(std::initializer_list<QPushButton*> buttons, bool enabled);
    void set_fields(std::span<const std::uint8_t> bytes);
    QString dialog_start() const;
    bool check_folder(); // false, and told, when there is no start folder to work in
    void set_folder() const;
    void tell(const QString& text);

    // The set under way, or the last one. Its tools are kept after it, ended or not.
    struct SetState {
        SetSequence steps;
        std::optional<bool> win9x; // how its tools are started, as chosen at its start
        std::string port;          // the port they drive, as decided at its start
        EepromImage staged{};      // "97.dat" as stageimage wrote it last
        std::unique_ptr<ToolProcess> writer;
        std::unique_ptr<ToolProcess> checker;
    };
    SetState set_;
    // The fields whose byte came from a read or a load; editing it since is fine. A set
    // writes all 128 cells, so it goes ahead only when every field is one of them.
    std::bitset<kTddataCount> sourced_;
    bool reading_ = false;
    // The port whose switch's image temp.dat holds whole, from an accepted read or a check
    // that read every cell back; empty when it holds none. The fields are the window's
    // only copy of an image: this names what is in the file.
    std::string imaged_port_;
    QPointer<QWidget> parked_focus_; // the button that had the focus when it was disabled
};

} // namespace q7352
