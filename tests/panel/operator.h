// SPDX-License-Identifier: GPL-2.0-or-later
// Drives the main window as the operator does: mouse clicks on boxes, buttons and option
// buttons, keystrokes into the byte fields.
#pragma once

#include "panel/q7352form.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QList>
#include <QRadioButton>
#include <QStringList>
#include <QTest>
#include <memory>

namespace q7352::testing {

// A click where the button's indicator is, so that wide buttons with short captions are hit
// on their clickable part.
inline void click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {},
                      QPoint(button->height() / 2, button->height() / 2));
}

// Opens the main window as the program starts it and waits until it is on screen.
inline void open_window(std::unique_ptr<q7352form>& form) {
    form = std::make_unique<q7352form>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

inline void type(QLineEdit* field, const QString& keys) {
    QTest::keyClicks(field, keys);
}

inline void erase(QLineEdit* field) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_End);
    for (qsizetype n = field->text().size(); n > 0; --n) {
        QTest::keyClick(field, Qt::Key_Backspace);
    }
}

inline QCheckBox* box(q7352form& form, int row, int column) {
    return form.Check1[8 * row + column];
}

// The columns of a row whose boxes are checked, the diagonal left out.
inline QList<int> members(q7352form& form, int row) {
    QList<int> columns;
    for (int c = 0; c < 8; ++c) {
        if (c != row && box(form, row, c)->isChecked()) {
            columns.append(c);
        }
    }
    return columns;
}

// Every byte field's text, in field order.
inline QStringList field_texts(const q7352form& form) {
    QStringList all;
    for (const QLineEdit* field : form.tddata) {
        all.append(field->text());
    }
    return all;
}

inline QLineEdit* portmask_field(q7352form& form, int row) {
    return form.tddata[13 + row];
}

} // namespace q7352::testing
