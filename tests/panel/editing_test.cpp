// SPDX-License-Identifier: GPL-2.0-or-later
// The three views of the image kept in step: matrix boxes, the flag box and the byte
// fields, driven by clicks and keystrokes; and the two matrix commands.
#include "operator.h"
#include "panel/application.h"
#include "panel/q7352form.h"
#include "x_pointer.h"

#include <QApplication>
#include <QFrame>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <vector>

using namespace q7352;
using namespace q7352::testing;

namespace {

// Row 0's boxes for ports 2 and 4 are columns 1 and 3.
const QList<int> kAllOfRow0 = {1, 2, 3, 4, 5, 6, 7};

} // namespace

// Every test function and every data row works on a window of its own, made in init() and dropped
// in cleanup(). Fields 13 to 20 hold rows 0 to 7 of the matrix and field 2 holds the flag, so the
// tests act on one view and compare the others with it.
class EditingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<q7352form> form;

    // The pages a load or a read would show, and the fields opened for typing as edit mode
    // opens them.
    void show_pages() {
        form->Frame1->show();
        form->Frame2->show();
    }
    void unlock_fields() {
        for (int i = 0; i < kShownTddataCount; ++i) {
            form->tddata[i]->setEnabled(true);
        }
    }

    // Turns boxes on by clicks and turns none off, so the row may hold no other box beforehand.
    // The columns are compared as a list and so have to stand in the order members() gives, which
    // is ascending here. A failed compare leaves only this helper; the calling test runs on,
    // already marked as failed.
    void check_row(int row, const QList<int>& columns) {
        for (int c : columns) {
            if (!box(*form, row, c)->isChecked()) {
                click(box(*form, row, c));
            }
        }
        QCOMPARE(members(*form, row), columns);
    }

    // Checks all the fields, not just those named: a field missing from the map has to be empty,
    // as value() gives an empty string for it.
    void expect_only(const QMap<int, QString>& changed) {
        for (int i = 0; i < kTddataCount; ++i) {
            QCOMPARE(form->tddata[i]->text(), changed.value(i));
        }
    }

    // Each row's box for its own port stays checked although the row's byte has no bit for it.
    void expect_diagonal_checked() {
        for (int r = 0; r < 8; ++r) {
            QVERIFY(box(*form, r, r)->isChecked());
        }
    }

    // Watches every field and box for changes.
    struct Quiet {
        // Held by pointer, since a spy cannot be moved when the vector grows.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        // Counting starts here, so a Quiet has to be made after the steps whose changes do not
        // matter.
        explicit Quiet(q7352form& form) {
            for (QLineEdit* field : form.tddata) {
                spies.push_back(std::make_unique<QSignalSpy>(field, &QLineEdit::textChanged));
            }
            for (QCheckBox* b : form.Check1) {
                spies.push_back(std::make_unique<QSignalSpy>(b, &QCheckBox::toggled));
            }
            spies.push_back(std::make_unique<QSignalSpy>(form.Check2, &QCheckBox::toggled));
        }
        int changes() const {
            int n = 0;
            for (const auto& spy : spies) {
                n += spy->count();
            }
            return n;
        }
    };

private slots:
    void initTestCase() { setup_application(*qApp); }

    // The fields are left locked; a test that types calls unlock_fields() itself.
    void init() {
        open_window(form);
        show_pages();
    }

    void cleanup() { form.reset(); }

    // A byte written from the boxes has its top bit set and one bit for each other port. In row 0,
    // column 1 is bit 0: 80 + 01 = 81. Column 7 is bit 6: 81 + 40 = C1. Clearing column 1 again
    // leaves C0.
    void clicking_a_box_writes_its_row_byte() {
        click(box(*form, 0, 1));
        expect_only({{13, "81"}});
        click(box(*form, 0, 7));
        QCOMPARE(form->tddata[13]->text(), QString("C1"));
        click(box(*form, 0, 1));
        QCOMPARE(form->tddata[13]->text(), QString("C0"));
        QCOMPARE(members(*form, 0), QList<int>{7});
    }

    // Row 7's byte leaves its own column out: port 7 is bit 6.
    void a_rows_own_column_is_skipped() {
        click(box(*form, 7, 6));
        QCOMPARE(form->tddata[20]->text(), QString("C0"));
        // In row 3 the columns below 3 keep their number as their bit and those above move down by
        // one. Column 0 gives 01 and column 7 gives 40, so with the top bit the byte is C1.
        click(box(*form, 3, 0));
        click(box(*form, 3, 7));
        QCOMPARE(form->tddata[16]->text(), QString("C1"));
    }

    // Fields are disabled in lock mode, and a box still rewrites its row's field.
    void lock_mode_still_rewrites_the_field() {
        // Makes sure the field really is locked, or the click below would prove nothing about lock
        // mode.
        QVERIFY(!form->tddata[16]->isEnabled());
        // Column 5 lies above row 3's own column and so is bit 4: 80 + 10 = 90.
        click(box(*form, 3, 5));
        QCOMPARE(form->tddata[16]->text(), QString("90"));
    }

    // Typing sets the boxes from the byte, and a box that changes writes the field afresh. The
    // field therefore ends in the written form, upper case with the top bit set, only if some box
    // changed; otherwise the typed text stands.
    void typing_a_port_mask_data() {
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QList<int>>("after");
        QTest::newRow("ff into an empty row") << QList<int>{} << "ff"
                                              << "FF" << kAllOfRow0;
        // All seven boxes are on already, so none changes and the lower case stays.
        QTest::newRow("ff into a full row stays") << kAllOfRow0 << "ff"
                                                  << "ff" << kAllOfRow0;
        // 05 is bits 0 and 2, in row 0 the columns 1 and 3. Turning them on writes the byte back
        // with its top bit, as 85.
        QTest::newRow("05 into an empty row") << QList<int>{} << "05"
                                              << "85" << QList<int>{1, 3};
        QTest::newRow("05 over its own boxes stays") << QList<int>{1, 3} << "05"
                                                     << "05" << QList<int>{1, 3};
        // Bit 1 is column 2, so that box goes on and port 2's goes off.
        QTest::newRow("82 over port 2") << QList<int>{1} << "82"
                                        << "82" << QList<int>{2};
        // The blank becomes 0, and 80 has no port bit, so both boxes go off.
        QTest::newRow("8 and a blank") << QList<int>{2, 5} << "8 "
                                       << "80" << QList<int>{};
        QTest::newRow("a bad digit") << QList<int>{} << "G"
                                     << "0" << QList<int>{};
        QTest::newRow("a bad second digit") << QList<int>{} << "8x"
                                            << "80" << QList<int>{};
    }
    void typing_a_port_mask() {
        QFETCH(QList<int>, before);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QList<int>, after);
        unlock_fields();
        check_row(0, before);
        // The clicks above may have filled the field, and a full field takes no further key, so it
        // is emptied first. The compare after it shows that an empty field leaves the boxes alone,
        // without which "before" would mean nothing.
        erase(form->tddata[13]);
        QCOMPARE(members(*form, 0), before);
        type(form->tddata[13], typed);
        QCOMPARE(form->tddata[13]->text(), shown);
        QCOMPARE(members(*form, 0), after);
        // The matrix is not mirrored: putting port 2 into row 0 does not put port 1 into row 1.
        for (int row = 1; row < 8; ++row) {
            QVERIFY(members(*form, row).isEmpty());
        }
        expect_diagonal_checked();
    }

    void deleting_a_digit_keeps_the_row() {
        unlock_fields();
        check_row(2, {0, 7});
        QCOMPARE(form->tddata[15]->text(), QString("C1"));
        form->tddata[15]->setFocus();
        // End puts the cursor behind the last digit, so Backspace takes the 1 of C1. The C left
        // over is half a byte and is not applied to the boxes.
        QTest::keyClick(form->tddata[15], Qt::Key_End);
        QTest::keyClick(form->tddata[15], Qt::Key_Backspace);
        QCOMPARE(form->tddata[15]->text(), QString("C"));
        QCOMPARE(members(*form, 2), (QList<int>{0, 7}));
    }

    // The flag follows only a complete byte. 01 turns it on and 00 off; any other two digits tried
    // here turn it off and are written back as 00. A single digit stays as typed and leaves the
    // flag as it was.
    void typing_the_flag_byte_data() {
        QTest::addColumn<bool>("flag_before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("flag_after");
        QTest::newRow("1 alone") << false << "1"
                                 << "1" << false;
        QTest::newRow("01") << false << "01"
                            << "01" << true;
        QTest::newRow("00 while on") << true << "00"
                                     << "00" << false;
        QTest::newRow("02") << false << "02"
                            << "00" << false;
        // The whole byte counts and not a digit of it: 10 is no 01.
        QTest::newRow("10") << false << "10"
                            << "00" << false;
        QTest::newRow("FF") << false << "FF"
                            << "00" << false;
        QTest::newRow("FF while on") << true << "FF"
                                     << "00" << false;
        // The bad character becomes 0, a single digit, so the flag stays on.
        QTest::newRow("G") << true << "G"
                           << "0" << true;
    }
    void typing_the_flag_byte() {
        QFETCH(bool, flag_before);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, flag_after);
        unlock_fields();
        if (flag_before) {
            click(form->Check2);
        }
        // Clicking the flag box wrote 01 into the field, which has to go before new digits fit.
        // Emptying it must not turn the flag off.
        erase(form->tddata[2]);
        QCOMPARE(form->Check2->isChecked(), flag_before);
        type(form->tddata[2], typed);
        QCOMPARE(form->Check2->isChecked(), flag_after);
        expect_only({{2, shown}});
        for (int row = 0; row < 8; ++row) {
            QVERIFY(members(*form, row).isEmpty());
        }
    }

    void clicking_the_flag_box_writes_byte_2() {
        click(form->Check2);
        expect_only({{2, "01"}});
        // Turning the flag off writes 00; the field does not go back to being empty.
        click(form->Check2);
        expect_only({{2, "00"}});
        QVERIFY(!form->Check2->isChecked());
    }

    // Other fields get only the clean-up of bad characters and blanks.
    void typing_a_raw_byte_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("G into field 0") << 0 << "G"
                                        << "0";
        // Each key is cleaned as it comes: g turns into 0, then 5 follows it.
        QTest::newRow("g5 into field 53") << 53 << "g5"
                                          << "05";
        // No box stands for this byte, so nothing writes it afresh in upper case.
        QTest::newRow("ab stays lower case") << 12 << "ab"
                                             << "ab";
        QTest::newRow("a blank first") << 21 << " 5"
                                       << "05";
        QTest::newRow("third key refused") << 30 << "123"
                                           << "12";
    }
    void typing_a_raw_byte() {
        QFETCH(int, field);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        unlock_fields();
        type(form->tddata[field], typed);
        expect_only({{field, shown}});
        QVERIFY(!form->Check2->isChecked());
    }

    // A click anywhere into a full field selects it, so typing replaces its byte. On an X
    // server the click is the operator's pointer.
    void a_click_then_typing_replaces_a_full_field() {
        // Focus and selection are checked below, and a window that is not active has no focus to
        // give.
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        click(form->Option1[0]);
        click(form->Command2);    // past the welcome page, which stands over the fields
        click(form->Command1[2]); // edit mode
        QLineEdit* field = portmask_field(*form, 0);
        // Near the left edge, in the middle and near the right edge: the selection must not depend
        // on where in the text the click lands.
        for (const int x : {1, field->width() / 2, field->width() - 2}) {
            field->setText("FF");
            const QPoint at(x, field->height() / 2);
            if (!pointer_click(*field, at)) {
                QTest::mouseClick(field, Qt::LeftButton, {}, at);
            }
            // A pointer's click reaches the window through the X server some time later, so focus
            // and selection are waited for.
            QTRY_VERIFY(field->hasFocus());
            QTRY_COMPARE(field->selectedText(), QString("FF"));
            // The 8 replaces the selected FF and the 1 completes the byte. 81 has bit 0 alone, so
            // of the seven boxes FF had turned on only column 1 stays.
            type(field, "81");
            QCOMPARE(field->text(), QString("81"));
            QCOMPARE(members(*form, 0), QList<int>{1});
        }
    }

    void matrix_command_at_start_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("row_text");
        QTest::addColumn<bool>("full");
        QTest::newRow("restore defaults") << 0 << "FF" << true;
        // On a new window the boxes are already as this command leaves them. None changes, so no
        // field is written and all stay empty.
        QTest::newRow("re-set changes nothing") << 1 << "" << false;
    }
    void matrix_command_at_start() {
        QFETCH(int, command);
        QFETCH(QString, row_text);
        QFETCH(bool, full);
        click(form->Command3[command]);
        // The rows' bytes start at field 13. An empty row_text leaves the map empty, which makes
        // expect_only() ask for empty fields throughout.
        QMap<int, QString> expected;
        for (int row = 0; row < 8 && !row_text.isEmpty(); ++row) {
            expected[13 + row] = row_text;
        }
        expect_only(expected);
        for (int row = 0; row < 8; ++row) {
            // Seven is the eight ports without the row's own.
            QCOMPARE(members(*form, row).size(), full ? 7 : 0);
        }
        QVERIFY(!form->Check2->isChecked());
        expect_diagonal_checked();
    }

    void restore_defaults_twice_changes_nothing() {
        click(form->Command3[0]);
        const QStringList first = field_texts(*form);
        // Made after the first click, so only the second one's changes are counted. Equal texts
        // alone would not show boxes that went off and on again.
        Quiet quiet(*form);
        click(form->Command3[0]);
        QCOMPARE(quiet.changes(), 0);
        QCOMPARE(field_texts(*form), first);
    }

    void matrix_commands_turn_the_flag_off_data() {
        QTest::addColumn<int>("command");
        QTest::newRow("restore defaults") << 0;
        QTest::newRow("re-set") << 1;
    }
    void matrix_commands_turn_the_flag_off() {
        QFETCH(int, command);
        // The flag has to be on first: a box that is off already would not change, and field 2
        // would stay empty instead of showing 00.
        click(form->Check2);
        QCOMPARE(form->tddata[2]->text(), QString("01"));
        click(form->Command3[command]);
        QCOMPARE(form->tddata[2]->text(), QString("00"));
        QVERIFY(!form->Check2->isChecked());
    }

    void restore_then_reset_empties_every_row() {
        click(form->Command3[0]);
        click(form->Command3[1]);
        for (int row = 0; row < 8; ++row) {
            // 80 is the top bit with no port. The rows were full, so their boxes changed and the
            // bytes were written, unlike the same command on a new window.
            QCOMPARE(form->tddata[13 + row]->text(), QString("80"));
            QVERIFY(members(*form, row).isEmpty());
        }
        expect_diagonal_checked();
    }

    // Row 0 full with its field typed "ff": only a command that changes its boxes rewrites it.
    void typed_row_under_matrix_commands_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("row0_text");
        QTest::newRow("restore defaults keeps ff") << 0 << "ff";
        QTest::newRow("re-set rewrites it") << 1 << "80";
    }
    void typed_row_under_matrix_commands() {
        QFETCH(int, command);
        QFETCH(QString, row0_text);
        unlock_fields();
        check_row(0, kAllOfRow0);
        erase(form->tddata[13]);
        type(form->tddata[13], "ff");
        QCOMPARE(form->tddata[13]->text(), QString("ff"));
        click(form->Command3[command]);
        QCOMPARE(form->tddata[13]->text(), row0_text);
        // Row 1 was not touched before: restoring the defaults fills it and writes FF, while the
        // re-set finds no box to change and leaves its field empty.
        QCOMPARE(form->tddata[14]->text(), QString(command == 0 ? "FF" : ""));
    }

    // Code filling a field as a load does: the digit alone first, then the two-digit text.
    void fields_set_by_code_update_the_views() {
        form->tddata[2]->setText("7");
        // 07 is a complete byte other than 01, so it is written back as 00.
        form->tddata[2]->setText("07");
        QCOMPARE(form->tddata[2]->text(), QString("00"));
        form->tddata[2]->setText("1");
        form->tddata[2]->setText("01");
        QVERIFY(form->Check2->isChecked());
        form->tddata[17]->setText("5");
        // 05 is bits 0 and 2. Both lie below row 4's own column, so they are columns 0 and 2 here,
        // not 1 and 3 as in row 0.
        form->tddata[17]->setText("05");
        QCOMPARE(members(*form, 4), (QList<int>{0, 2}));
        QCOMPARE(form->tddata[17]->text(), QString("85"));
    }
};

QTEST_MAIN(EditingTest)
#include "editing_test.moc"
