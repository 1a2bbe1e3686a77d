// The main window of vlanpanel: the banner, the contact list, the welcome page, the
// command bar, the port matrix page and the byte page, with the handlers that keep the
// matrix, the flag box and the byte fields in step.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <optional>

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace q7352 {

// What the open and save dialogs start with; the dialogs themselves are shown by the file
// commands.
struct CommonDialog {
    QString initial_folder;
    QString file_name;
};

inline constexpr int kCommand1Count = 6;
inline constexpr int kCheck1Count = 64;
inline constexpr int kLabel3Count = 16;
inline constexpr int kTddataCount = 128;
inline constexpr int kShownTddataCount = 54;
inline constexpr int kOption1Count = 5;
inline constexpr int kCommand3Count = 2;
// Combo1 is a control family with one member, index 1.
inline constexpr int kCombo1Index = 1;

class q7352form : public QWidget {
    Q_OBJECT

public:
    explicit q7352form(QWidget* parent = nullptr);

    // Form-level values.
    QString apppath;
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

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void create_controls();
    void wire_signals();
};

} // namespace q7352
