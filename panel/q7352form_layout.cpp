// SPDX-License-Identifier: GPL-2.0-or-later
// Where every control of the main window is made and placed. Positions and sizes are in
// twips, 15 to a device-independent pixel; the matrix, its headings and the byte fields
// are placed by formula in Form_Load, the rest from the tables here. The captions are the
// Chinese source texts of the translations; the names of the operating systems, "OK",
// "Select OS" and the headings read the same in every language.
#include "image/eeprom_image.h"
#include "link/remembered_port.h"
#include "panel/application.h"
#include "panel/contact_lines.h"
#include "panel/fonts.h"
#include "panel/q7352form.h"
#include "panel/supplier.h"
#include "panel/text.h"
#include "panel/tool_command.h"
#include "panel/twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace q7352 {
namespace {

const char* const kCaption = QT_TRANSLATE_NOOP("q7352::q7352form", "Zelmor网络Q7352SVLAN配置软件");
constexpr int kClientWidth = 10560;
constexpr int kClientHeight = 7920;

// A member of a control family: its index, its caption and its place.
struct CaptionedControl {
    int index;
    const char* caption;
    Twips at;
};

// Command bar: the buttons in the order they stand, left to right.
const CaptionedControl kBarButtons[] = {
    {0, QT_TRANSLATE_NOOP("q7352::q7352form", "从交换机读取"), {120, 120, 1455, 435}},
    {1, QT_TRANSLATE_NOOP("q7352::q7352form", "从文件加载"), {1680, 120, 1455, 435}},
    {5, QT_TRANSLATE_NOOP("q7352::q7352form", "保存到文件"), {3240, 120, 1455, 435}},
    {2, QT_TRANSLATE_NOOP("q7352::q7352form", "编辑模式"), {4800, 120, 1455, 435}},
    {3, QT_TRANSLATE_NOOP("q7352::q7352form", "设置到交换机"), {6360, 120, 1455, 435}},
    {4, QT_TRANSLATE_NOOP("q7352::q7352form", "退出"), {9480, 120, 855, 435}},
};
constexpr Twips kCombo1At = {7920, 120, 1335, 315};
const char* const kCombo1Text = "Select OS";
const char* const kCombo1Items[] = {"Winxp", "Win2000", "NT", "Win98", "WinMe"};

// Welcome page. "Win2000" does not fit in its 975 twips beside the indicator in the
// toolkit's style, so it reaches under the list box like the three wider buttons above it.
const CaptionedControl kOptionButtons[] = {
    {3, "Win98", {240, 360, 3255, 195}},  {2, " NT", {240, 720, 3255, 195}},
    {4, "WinMe", {240, 1080, 3255, 195}}, {1, "Win2000", {240, 1440, 3255, 195}},
    {0, "Win xp", {240, 1680, 975, 435}},
};
constexpr Twips kList2At = {1320, 240, 8415, 2400};
constexpr Twips kCommand2At = {240, 2160, 855, 495};
// The free lines above and below the welcome text, as wide as it.
constexpr Twips kPortLineAt = {1320, 0, 8415, 240};
constexpr Twips kLinuxNoteAt = {1320, 2640, 8415, 255};
const char* const kLinuxNote = QT_TRANSLATE_NOOP(
    "q7352::q7352form", "在 Linux 上，操作系统的选择只用来打开命令栏，其他都不改变。");
const char* const kWelcomeNoPort =
    QT_TRANSLATE_NOOP("q7352::q7352form", "端口: 无法确定，请用 q7352 port SETTING 选择");

// The welcome text, a list item a line: the blanks that lead a line, U+3000 being the
// ideographic space, and its text, if any. The blanks lay the lines out alike in every
// language.
struct WelcomeLine {
    const char16_t* lead;
    const char* text;
};
const WelcomeLine kWelcomeLines[] = {
    {u"\t\t\t\t", nullptr},
    {u"\u3000\u3000\u3000\u3000\u3000\u3000\u3000\u3000",
     QT_TRANSLATE_NOOP("q7352::q7352form", "欢迎使用Zelmor网络q7352s以太网交换机vlan配置软件！")},
    {u"  ", nullptr},
    {u"\u3000\u3000",
     QT_TRANSLATE_NOOP(
         "q7352::q7352form",
         "请检查计算机并口与交换机管理口连接是否正确，然后选择您所使用的操作系统类型，")},
    {u"", QT_TRANSLATE_NOOP("q7352::q7352form", "进入vlan配置界面！")},
    {u"", nullptr},
    {u"\u3000 \u3000\u3000\u3000\u3000\u3000\u3000   ",
     QT_TRANSLATE_NOOP("q7352::q7352form", "如有什么问题，请与公司技术支持人员联系，谢谢！")},
    {u" ", nullptr},
    {u"", supplier::kOwnershipLine},
};

// Matrix page.
struct MatrixCommand {
    const char* caption;
    Twips at;
};
const MatrixCommand kMatrixCommands[] = {
    {QT_TRANSLATE_NOOP("q7352::q7352form", "恢复缺省"), {1200, 5280, 1095, 375}},
    {QT_TRANSLATE_NOOP("q7352::q7352form", "重新设定"), {2880, 5280, 1095, 375}},
};
constexpr int kLine1Left = 120;
constexpr int kLine1Right = 5160;
constexpr int kLine1Y = 4800;
constexpr Twips kCheck2At = {120, 4920, 255, 255};
constexpr Twips kLabel1At = {480, 4920, 5415, 375};
const char* const kLabel1Caption = QT_TRANSLATE_NOOP("q7352::q7352form", "VLAN配置对单播帧有效");

// Matrix formulas: row r, column c.
constexpr int kRowStep = 500;
constexpr int kColumnStep = 550;
constexpr Twips row_heading_at(int r) {
    return {50, 600 + kRowStep * r, 700, 300};
}
constexpr Twips column_heading_at(int c) {
    return {800 + kColumnStep * c, 150, 495, 375};
}
constexpr Twips box_at(int r, int c) {
    return {960 + kColumnStep * c, 600 + kRowStep * r, 255, 255};
}

// Byte page formulas: fields in rows of ten, each row 550 twips below the last, each
// number label 200 twips above its field.
constexpr int kFieldsPerRow = 10;
constexpr int kFieldRowStep = 550;
constexpr int kLabelRise = 200;
constexpr int kFieldWidth = 350;
constexpr int kFieldHeight = 285;
constexpr int kFieldMaxLength = 2;
constexpr int field_left(int i) {
    return 250 + 500 * (i % kFieldsPerRow);
}

// A number as the headings and labels show it: one position reserved for a sign.
QString signed_number(int n) {
    return QStringLiteral(" %1").arg(n);
}

// A click into a byte field selects its digits, as Tab does, so that the digits typed next
// replace them: a full field takes no more, and a click that only placed the cursor would
// leave the operator's keys refused.
class ByteField final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLineEdit::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton) {
            selectAll();
        }
    }
};

// An arrow key chooses the option button that it moves to, as a click does, as in the option
// groups people know; the toolkit's own buttons only move the focus while none is chosen, so
// Up or Down then OK would ask for a choice first.
class OptionButton final : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        QRadioButton::keyPressEvent(event);
        auto* reached = qobject_cast<QRadioButton*>(QApplication::focusWidget());
        if (reached != nullptr && reached != this && reached->parentWidget() == parentWidget() &&
            !reached->isChecked()) {
            reached->click();
        }
    }
};

// The layout is fixed, and so is the window's size, the hint that window managers keep to. One
// that gives the window more room anyway, a tiling one say, finds the layout in the middle
// of it rather than in the top-left corner of an empty field: every control of the client
// area moves by half the room gained.
class CentredClientArea final : public QObject {
public:
    CentredClientArea(QWidget* window, QSize client) : QObject(window), client_(client) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            auto* window = static_cast<QWidget*>(watched);
            const QSize room = window->size() - client_;
            const QPoint offset(std::max(0, room.width() / 2), std::max(0, room.height() / 2));
            for (QWidget* control : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!control->isWindow()) {
                    control->move(control->pos() + offset - offset_);
                }
            }
            offset_ = offset;
        }
        return false;
    }

private:
    QSize client_;
    QPoint offset_;
};

QFrame* make_frame(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    return frame;
}

// The folder's bytes as the system reports them, whether or not they are valid text. Empty
// when the folder the program was started in is gone; the commands that work in it then
// refuse, since paths built from an empty apppath would point into the root folder.
std::filesystem::path current_folder() {
    std::error_code error;
    return std::filesystem::current_path(error); // empty when it fails
}

} // namespace

void q7352form::create_controls() {
    setWindowTitle(tr(kCaption));
    setWindowIcon(QIcon(":/panel/vlanpanel.png"));
    setFont(dialog_font());
    const QSize client(pixels(kClientWidth), pixels(kClientHeight));
    setFixedSize(client);
    new CentredClientArea(this, client);

    List1 = new QListWidget(this);
    const ContactLines contact = contact_lines();
    List1->addItems(contact.lines);
    for (const QString& why : contact.refused) {
        std::cerr << "vlanpanel: " << why.toStdString() << '\n';
    }
    List1->setFont(sans_serif_font());
    // The nearest the toolkit has to the system's scroll-bar colour.
    QPalette contact_palette = List1->palette();
    contact_palette.setColor(QPalette::Base, contact_palette.color(QPalette::Button));
    List1->setPalette(contact_palette);
    // Read-only text, like the welcome text: no stop on the operator's way with Tab.
    List1->setFocusPolicy(Qt::NoFocus);

    Frame3 = make_frame(this);
    Frame1 = make_frame(this);
    Frame2 = make_frame(this);
    Frame4 = make_frame(this);
    Image1 = new QLabel(this);
    Image1->setPixmap(QPixmap(window_language() == Language::English ? ":/panel/banner-en.png"
                                                                     : ":/panel/banner.png"));
    Image1->setScaledContents(true);

    const std::pair<QWidget*, Twips> top_level[] = {
        {List1, {4920, 0, 5655, 1260}},    {Frame3, {0, 1200, 10575, 615}},
        {Frame1, {0, 1800, 5175, 6135}},   {Frame2, {5160, 1800, 5385, 6135}},
        {Frame4, {360, 1320, 9975, 2895}}, {Image1, {0, 0, 4995, 1290}},
    };
    for (const auto& [control, at] : top_level) {
        control->setGeometry(pixels(at));
    }

    for (const CaptionedControl& button : kBarButtons) {
        Command1[button.index] = new QPushButton(tr(button.caption), Frame3);
        Command1[button.index]->setGeometry(pixels(button.at));
    }
    Combo1 = new QComboBox(Frame3);
    Combo1->setEditable(true);
    // A plain drop-down combo: typing neither completes nor adds items.
    Combo1->setCompleter(nullptr);
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    for (const char* item : kCombo1Items) {
        Combo1->addItem(item);
    }
    Combo1->setCurrentIndex(-1);
    Combo1->setEditText(kCombo1Text);
    Combo1->setGeometry(pixels(kCombo1At));
    // Tab goes along the bar as it stands, "退出" last.
    setTabOrder(Combo1, Command1[kExit]);

    // The wide option buttons reach under the list box, so the list box comes after them.
    for (const CaptionedControl& option : kOptionButtons) {
        Option1[option.index] = new OptionButton(option.caption, Frame4);
        Option1[option.index]->setGeometry(pixels(option.at));
    }
    List2 = new QListWidget(Frame4);
    for (const WelcomeLine& line : kWelcomeLines) {
        List2->addItem(QString::fromUtf16(line.lead) +
                       (line.text != nullptr ? tr(line.text) : QString()));
    }
    List2->setGeometry(pixels(kList2At));
    List2->setFocusPolicy(Qt::NoFocus);
    Command2 = new QPushButton("OK", Frame4);
    Command2->setGeometry(pixels(kCommand2At));
    PortLine = new QLabel(Frame4);
    PortLine->setGeometry(pixels(kPortLineAt));
    LinuxNote = new QLabel(tr(kLinuxNote), Frame4);
    LinuxNote->setGeometry(pixels(kLinuxNoteAt));
    LinuxNote->setVisible(kHostPlatform == Platform::Linux);

    for (int i = 0; i < kLabel3Count; ++i) {
        Label3[i] = new QLabel(Frame1);
    }
    for (int i = 0; i < kCheck1Count; ++i) {
        Check1[i] = new QCheckBox(Frame1);
    }
    Line1 = new QFrame(Frame1);
    Line1->setFrameStyle(QFrame::HLine | QFrame::Plain);
    // One pixel high, on the line's y.
    Line1->setGeometry(pixels(kLine1Left), pixels(kLine1Y), pixels(kLine1Right - kLine1Left), 1);
    Check2 = new QCheckBox(Frame1);
    Check2->setGeometry(pixels(kCheck2At));
    Label1 = new QLabel(tr(kLabel1Caption), Frame1);
    Label1->setFont(sans_serif_font());
    Label1->setGeometry(pixels(kLabel1At));
    for (int i = 0; i < kCommand3Count; ++i) {
        Command3[i] = new QPushButton(tr(kMatrixCommands[i].caption), Frame1);
        Command3[i]->setGeometry(pixels(kMatrixCommands[i].at));
    }

    for (int i = 0; i < kTddataCount; ++i) {
        tddata[i] = new ByteField(Frame2);
        tddata[i]->resize(pixels(kFieldWidth), pixels(kFieldHeight));
    }
    for (int i = 0; i < kShownTddataCount; ++i) {
        Label4[i] = new QLabel(Frame2);
        Label4[i]->resize(pixels(375), pixels(255));
        Label4[i]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
}

void q7352form::Form_Load() {
    apppath = current_folder();
    // The port as it stands at start; each read and set decides it anew.
    const ChosenPort port = chosen_port();
    PortLine->setText(port.error.empty() ? port_line(port.setting) : tr(kWelcomeNoPort));
    Frame1->hide();
    Frame2->hide();
    Frame3->hide();
    locked = true;
    CommonDialog1.initial_folder = textfolder(apppath);
    for (int i = kShownTddataCount; i < kTddataCount; ++i) {
        tddata[i]->hide();
    }

    for (int r = 0; r < kPortCount; ++r) {
        QLabel* row_heading = Label3[2 * r];
        QLabel* column_heading = Label3[2 * r + 1];
        row_heading->setText("PORT_" + signed_number(r + 1));
        column_heading->setText("PORT " + signed_number(r + 1));
        row_heading->setGeometry(pixels(row_heading_at(r)));
        column_heading->setGeometry(pixels(column_heading_at(r)));
        row_heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        column_heading->setAlignment(Qt::AlignCenter);
        // Too narrow for one line: the number goes under "PORT".
        column_heading->setWordWrap(true);
        column_heading->setFont(column_heading_font());
        for (int c = 0; c < kPortCount; ++c) {
            QCheckBox* box = Check1[kPortCount * r + c];
            box->setGeometry(pixels(box_at(r, c)));
            if (c == r) {
                box->setChecked(true);
                box->setEnabled(false);
            }
        }
    }

    int t = 0;
    for (int i = 0; i < kShownTddataCount; ++i) {
        Label4[i]->setText(signed_number(i));
        if (i % kFieldsPerRow == 0) {
            t += kFieldRowStep;
        }
        Label4[i]->move(pixels(field_left(i)), pixels(t - kLabelRise));
        tddata[i]->setGeometry(pixels(Twips{field_left(i), t, kFieldWidth, kFieldHeight}));
        tddata[i]->setMaxLength(kFieldMaxLength);
        tddata[i]->setText(QString());
        tddata[i]->setEnabled(false);
    }
    for (int i = kShownTddataCount; i < kTddataCount; ++i) {
        tddata[i]->resize(pixels(kFieldWidth), tddata[i]->height());
        tddata[i]->setMaxLength(kFieldMaxLength);
        tddata[i]->setText(QString());
    }
}

} // namespace q7352
