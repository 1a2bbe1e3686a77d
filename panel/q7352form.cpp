// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's handlers. Every change made by code raises the same handler as the
// operator's change and runs inside the assignment; assigning an equal text or state raises
// nothing, and that ends every chain between the fields and the boxes.
#include "panel/q7352form.h"

#include "image/byte_text.h"
#include "image/eeprom_image.h"
#include "panel/progressdlg.h"
#include "panel/text.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

namespace q7352 {
namespace {

constexpr int kFirstWin9xOption = 3;
constexpr int kLastPortmaskAddress = static_cast<int>(portmaskaddress(kPortCount - 1));

const char* const kChooseOs =
    QT_TRANSLATE_NOOP("q7352::q7352form", "请先选择您所使用的操作系统类型，然后按OK!");

} // namespace

q7352form::q7352form(QWidget* parent) : QWidget(parent) {
    create_controls();
    wire_signals();
    Form_Load();
}

void q7352form::wire_signals() {
    for (int i = 0; i < kCommand1Count; ++i) {
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
    }
    for (int i = 0; i < kOption1Count; ++i) {
        connect(Option1[i], &QRadioButton::toggled, this, [this, i](bool selected) {
            if (selected) {
                Option1_Click(i);
            }
        });
    }
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(Combo1->lineEdit(), &QLineEdit::textEdited, this,
            [this] { Combo1_Change(kCombo1Index); });
    // A pick from the list, by mouse or keys, derives win9x as an edit does: the box never
    // shows one system while the tools are started as for another.
    connect(Combo1, &QComboBox::activated, this, [this] { Combo1_Change(kCombo1Index); });
    for (int i = 0; i < kCheck1Count; ++i) {
        connect(Check1[i], &QCheckBox::toggled, this, [this, i] { Check1_Click(i); });
    }
    connect(Check2, &QCheckBox::toggled, this, [this] { Check2_Click(); });
    for (int i = 0; i < kTddataCount; ++i) {
        connect(tddata[i], &QLineEdit::textChanged, this, [this, i] { tddata_Change(i); });
    }
    for (int i = 0; i < kCommand3Count; ++i) {
        connect(Command3[i], &QPushButton::clicked, this, [this, i] { Command3_Click(i); });
    }
}

void q7352form::Form_Unload() {
    QCoreApplication::quit();
}

// A writer or a check still running is left to end on its own, and nothing more comes of
// it: no message after the window has gone. The set is dropped, so its handlers, finding
// their step no longer under way, do nothing.
void q7352form::closeEvent(QCloseEvent* event) {
    set_.steps.end();
    if (writing != nullptr) {
        writing->hide();
    }
    event->accept();
    Form_Unload();
}

// Enter and Return press the focused button, as Space does: the buttons of a form are
// pressed so. A button passes them on unused, so they arrive here.
void q7352form::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    if (enter && button != nullptr && !event->isAutoRepeat()) {
        button->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// A disabled button cannot keep the keyboard focus, and the toolkit would hand it on to the
// next control, the OS box after the set button, where the operator's next keys would
// change how the tools are started. While the buttons are disabled the focus waits on the
// window itself, where no key does anything, and goes back to its button when they are
// enabled again, unless the operator has moved it meanwhile.
void q7352form::enable_keeping_focus(std::initializer_list<QPushButton*> buttons, bool enabled) {
    QWidget* const focused = focusWidget();
    if (!enabled && std::find(buttons.begin(), buttons.end(), focused) != buttons.end()) {
        parked_focus_ = focused;
        setFocus(Qt::OtherFocusReason);
    }
    for (QPushButton* button : buttons) {
        button->setEnabled(enabled);
    }
    if (enabled && parked_focus_ != nullptr) {
        if (focusWidget() == this) {
            parked_focus_->setFocus(Qt::OtherFocusReason);
        }
        parked_focus_ = nullptr;
    }
}

void q7352form::Option1_Click(int index) {
    Combo1->setCurrentIndex(index);
    win9x = index >= kFirstWin9xOption;
}

void q7352form::Command2_Click() {
    const bool chosen =
        std::any_of(Option1.begin(), Option1.end(), [](QRadioButton* o) { return o->isChecked(); });
    if (!chosen) {
        tell(tr(kChooseOs));
        return;
    }
    Frame4->hide();
    Frame3->show();
    // Else the toolkit would pass the focus of the hidden OK button on to the first control
    // that takes it, wherever that is.
    Command1[kReadFromSwitch]->setFocus(Qt::OtherFocusReason);
}

void q7352form::Combo1_Change(int) {
    win9x = true;
    const int item = Combo1->currentIndex();
    if (item >= 0 && item < kFirstWin9xOption) {
        win9x = false;
    }
}

void q7352form::Check1_Click(int index) {
    const int r = index / kPortCount;
    MatrixRow row{};
    for (int c = 0; c < kPortCount; ++c) {
        row[c] = Check1[kPortCount * r + c]->isChecked();
    }
    tddata[portmaskaddress(r)]->setText(qstring(tint2hex(encoderow(r, row))));
}

void q7352form::Check2_Click() {
    const std::uint8_t flag = Check2->isChecked() ? kUnicastVlanOn : kUnicastVlanOff;
    tddata[kUnicastVlanAddress]->setText(qstring(tint2hex(flag)));
}

void q7352form::tddata_Change(int index) {
    QLineEdit* field = tddata[index];
    field->setText(qstring(fixhex(utf16(field->text()))));
    const QString text = field->text();
    if (text.size() != 2) {
        return;
    }
    const std::uint8_t v = hex2tint(utf16(text));
    if (index == static_cast<int>(kUnicastVlanAddress)) {
        if (v == kUnicastVlanOn) {
            Check2->setChecked(true);
        } else if (v == kUnicastVlanOff) {
            Check2->setChecked(false);
        } else {
            field->setText(qstring(tint2hex(kUnicastVlanOff)));
            Check2->setChecked(false);
        }
    } else if (index >= static_cast<int>(kFirstPortmaskAddress) && index <= kLastPortmaskAddress) {
        const int r = index - static_cast<int>(kFirstPortmaskAddress);
        // Kept across the nested handlers that each changed box raises.
        const MatrixRow member = decoderow(r, v);
        for (int c = 0; c < kPortCount; ++c) {
            if (c != r) {
                Check1[kPortCount * r + c]->setChecked(member[c]);
            }
        }
    }
}

void q7352form::Command3_Click(int index) {
    if (index == 0) {
        fillmatrix();
    } else if (index == 1) {
        clearmatrix();
    }
}

void q7352form::fillmatrix() {
    for (QCheckBox* box : Check1) {
        box->setChecked(true);
    }
    Check2->setChecked(false);
}

void q7352form::clearmatrix() {
    for (int r = 0; r < kPortCount; ++r) {
        for (int c = 0; c < kPortCount; ++c) {
            if (c != r) {
                Check1[kPortCount * r + c]->setChecked(false);
            }
        }
    }
    Check2->setChecked(false);
}

} // namespace q7352
