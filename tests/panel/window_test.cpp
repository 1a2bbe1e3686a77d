// SPDX-License-Identifier: GPL-2.0-or-later
// The main window at start-up, its geometry, and the operating-system choice of the
// welcome page.
#include "operator.h"
#include "panel/application.h"
#include "panel/progressdlg.h"
#include "panel/q7352form.h"
#include "panel/transfer_prompts.h"
#include "panel/twips.h"
#include "x_pointer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFrame>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>

using namespace q7352;
using namespace q7352::testing;

namespace {

// The toolkit's own English texts, over its Chinese translation, while it is installed.
class ToolkitEnglish final : public QTranslator {
public:
    // Qt asks the translator installed last first, so while this object lives it answers before
    // the Chinese one that is already installed. Installing in the constructor and removing in the
    // destructor ties the English texts to a scope.
    ToolkitEnglish() { QCoreApplication::installTranslator(this); }
    ~ToolkitEnglish() override { QCoreApplication::removeTranslator(this); }
    // The application keeps the address of the installed object, so a copy would not be the one
    // that answers, and two objects would each claim to undo the installation.
    ToolkitEnglish(const ToolkitEnglish&) = delete;
    ToolkitEnglish& operator=(const ToolkitEnglish&) = delete;

    // No translation file is loaded into this object, so the base class would report it as empty.
    // Answering false makes it count as a translator that has texts.
    bool isEmpty() const override { return false; }
    // Returning the source text counts as a found translation and ends the search before the
    // Chinese translator is asked. A null string would mean "not found" and pass the question on.
    QString translate(const char*, const char* source, const char*, int) const override {
        return QString::fromUtf8(source);
    }
};

} // namespace

class WindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<q7352form> form;
    // The toolkit keeps what its file dialogs last showed, their column widths too, in the
    // user's configuration: the tests' own starts empty and goes with them.
    QTemporaryDir configuration;

    // The check returns only from this helper: a failed choice marks the test as failed, but the
    // caller still runs its next lines.
    void choose(int option) {
        click(form->Option1[option]);
        QVERIFY(form->Option1[option]->isChecked());
    }

private slots:
    // Runs once, before the first window. The variable has to be set before a dialog looks up the
    // configuration folder, otherwise column widths saved on the machine could decide the results.
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configuration.path()));
        setup_application(*qApp);
    }

    void init() { open_window(form); }

    // Runs after a failed test too. The window goes first, then the application is set up again
    // with the default language, so that a test which switched to English leaves nothing for the
    // next init().
    void cleanup() {
        form.reset();
        setup_application(*qApp);
    }

    // A pixel is 15 twips. Since 15 is odd, no whole number of twips falls exactly on half a
    // pixel: 7 / 15 = 0.47 gives 0 and 8 / 15 = 0.53 gives 1, the two values next to the limit.
    void twips_become_pixels_data() {
        QTest::addColumn<int>("twips");
        QTest::addColumn<int>("pixels");
        QTest::newRow("exact") << 7920 << 528;
        QTest::newRow("round down") << 4750 << 317; // 316.67
        QTest::newRow("round up") << 250 << 17;     // 16.67
        QTest::newRow("below half") << 7 << 0;
        QTest::newRow("above half") << 8 << 1;
    }
    void twips_become_pixels() {
        QFETCH(int, twips);
        QFETCH(int, pixels);
        // The namespace is written out because the local variable of the same name hides the
        // function.
        QCOMPARE(q7352::pixels(twips), pixels);
    }

    void window_has_its_caption_and_size() {
        QCOMPARE(form->windowTitle(), QString("Zelmor网络Q7352SVLAN配置软件"));
        QCOMPARE(form->size(), QSize(704, 528));
        QVERIFY(!form->windowIcon().isNull());
        // value(0) yields an invalid size when the icon offers none, so an icon without images
        // fails the comparison instead of reading past the end of the list.
        QCOMPARE(form->windowIcon().availableSizes().value(0), QSize(32, 32));
    }

    // Finds a control from its name in the data tables. "tddata 53" is split into the family
    // "tddata" and the index 53; a name without a number gets index 0, which the single controls
    // do not use. A name found in neither map ends in the call of an empty std::function, which
    // throws, so a new control must be entered here before a table can name it.
    QWidget* control_named(const QString& name) {
        const QStringList parts = name.split(' ');
        const int i = parts.value(1).toInt();
        const QMap<QString, QWidget*> single = {
            {"Combo1", form->Combo1},    {"Frame1", form->Frame1}, {"Frame2", form->Frame2},
            {"Frame3", form->Frame3},    {"Frame4", form->Frame4}, {"window", form.get()},
            {"List1", form->List1},      {"List2", form->List2},   {"Image1", form->Image1},
            {"Label1", form->Label1},    {"Check2", form->Check2}, {"Line1", form->Line1},
            {"Command2", form->Command2}};
        if (single.contains(name)) {
            return single.value(name);
        }
        // The entries are functions so that only the array asked for is indexed. With "Check1 63"
        // the index 63 is right for Check1 but would lie far outside Command1 if all the entries
        // were evaluated while the map is built.
        const QMap<QString, std::function<QWidget*()>> families = {
            {"tddata", [&] { return form->tddata[i]; }},
            {"Label4", [&] { return form->Label4[i]; }},
            {"Label3", [&] { return form->Label3[i]; }},
            {"Check1", [&] { return form->Check1[i]; }},
            {"Command1", [&] { return form->Command1[i]; }},
            {"Option1", [&] { return form->Option1[i]; }},
            {"Command3", [&] { return form->Command3[i]; }},
        };
        return families.value(parts.value(0))();
    }

    // Controls placed by formula or table, in twips relative to their frame.
    void controls_sit_where_they_belong_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // The array rows follow from the index. tddata stands ten to a row, 500 twips apart across
        // and 550 down: 53 is row 5, column 3, so left = 250 + 3 * 500 = 1750 and top = 550 + 5 *
        // 550 = 3300. Its Label4 stands 200 twips higher. Check1 stands eight to a row: 63 is
        // seven rows of 500 below 7, so its top is 600 + 3500 = 4100.
        const struct {
            const char* control;
            const char* frame;
            int left, top, width, height;
        } rows[] = {
            {"tddata 0", "Frame2", 250, 550, 350, 285},
            {"tddata 9", "Frame2", 4750, 550, 350, 285},
            {"tddata 10", "Frame2", 250, 1100, 350, 285},
            {"tddata 53", "Frame2", 1750, 3300, 350, 285},
            {"Label4 53", "Frame2", 1750, 3100, 375, 255},
            {"Check1 63", "Frame1", 4810, 4100, 255, 255},
            {"Check1 7", "Frame1", 4810, 600, 255, 255},
            {"Label3 15", "Frame1", 4650, 150, 495, 375},
            {"Label3 14", "Frame1", 50, 4100, 700, 300},
            {"Combo1", "Frame3", 7920, 120, 1335, 315},
            {"Command1 4", "Frame3", 9480, 120, 855, 435},
            {"Command1 5", "Frame3", 3240, 120, 1455, 435},
            {"Command1 2", "Frame3", 4800, 120, 1455, 435},
            {"Option1 0", "Frame4", 240, 1680, 975, 435},
            {"Option1 3", "Frame4", 240, 360, 3255, 195},
            {"Frame2", "window", 5160, 1800, 5385, 6135},
            {"Frame4", "window", 360, 1320, 9975, 2895},
        };
        for (const auto& row : rows) {
            QTest::newRow(row.control) << QString(row.control) << QString(row.frame) << row.left
                                       << row.top << row.width << row.height;
        }
    }
    void controls_sit_where_they_belong() {
        QFETCH(QString, control);
        QFETCH(QString, frame);
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(int, width);
        QFETCH(int, height);
        QWidget* widget = control_named(control);
        // A geometry is relative to the parent, so the parent is settled first; the same numbers
        // in another frame would be another place.
        QCOMPARE(widget->parentWidget(), control_named(frame));
        // The expected rectangle goes through the panel's own conversion. This test therefore
        // checks positions and sizes, and leaves rounding to twips_become_pixels.
        QCOMPARE(widget->geometry(), pixels(Twips{left, top, width, height}));
    }

    // The rest of the fixed table, in pixels (twips / 15) written out by hand, so that a slip
    // in the layout's own table shows here.
    void static_controls_have_their_places_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QRect>("at");
        const struct {
            const char* control;
            const char* frame;
            // Left, top, width and height, not the right and bottom edges: List1 begins at x = 328
            // and is 377 wide, so its last pixel column is 704.
            QRect at;
        } rows[] = {
            {"List1", "window", {328, 0, 377, 84}},
            {"Image1", "window", {0, 0, 333, 86}},
            {"Frame1", "window", {0, 120, 345, 409}},
            {"Frame3", "window", {0, 80, 705, 41}},
            {"Command1 0", "Frame3", {8, 8, 97, 29}},
            {"Command1 1", "Frame3", {112, 8, 97, 29}},
            {"Command1 3", "Frame3", {424, 8, 97, 29}},
            {"Option1 1", "Frame4", {16, 96, 217, 13}}, // as wide as the three below it
            {"Option1 2", "Frame4", {16, 48, 217, 13}},
            {"Option1 4", "Frame4", {16, 72, 217, 13}},
            {"List2", "Frame4", {88, 16, 561, 160}},
            {"Command2", "Frame4", {16, 144, 57, 33}},
            {"Line1", "Frame1", {8, 320, 336, 1}}, // one pixel high
            {"Check2", "Frame1", {8, 328, 17, 17}},
            {"Label1", "Frame1", {32, 328, 361, 25}},
            {"Command3 0", "Frame1", {80, 352, 73, 25}},
            {"Command3 1", "Frame1", {192, 352, 73, 25}},
        };
        for (const auto& row : rows) {
            QTest::newRow(row.control) << QString(row.control) << QString(row.frame) << row.at;
        }
    }
    void static_controls_have_their_places() {
        QFETCH(QString, control);
        QFETCH(QString, frame);
        QFETCH(QRect, at);
        QWidget* widget = control_named(control);
        QCOMPARE(widget->parentWidget(), control_named(frame));
        QCOMPARE(widget->geometry(), at);
    }

    void static_controls_have_their_captions_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("caption");
        const struct {
            const char* control;
            const char* caption;
        } rows[] = {
            {"Command1 0", "从交换机读取"},
            {"Command1 1", "从文件加载"},
            {"Command1 3", "设置到交换机"},
            {"Command1 4", "退出"},
            {"Command1 5", "保存到文件"},
            {"Option1 0", "Win xp"},
            {"Option1 1", "Win2000"},
            {"Option1 2", " NT"},
            {"Option1 3", "Win98"},
            {"Option1 4", "WinMe"},
            {"Command2", "OK"},
            {"Check2", ""},
            {"Label1", "VLAN配置对单播帧有效"},
            {"Command3 0", "恢复缺省"},
            {"Command3 1", "重新设定"},
        };
        for (const auto& row : rows) {
            QTest::newRow(row.control) << QString(row.control) << QString(row.caption);
        }
    }
    void static_controls_have_their_captions() {
        QFETCH(QString, control);
        QFETCH(QString, caption);
        // Reading the caption as a property serves labels and buttons alike, without a cast for
        // each type.
        const QVariant text = control_named(control)->property("text");
        // A widget without a text property gives an invalid variant, which toString() turns into
        // an empty string. Without this check such a widget would pass for Check2, whose caption
        // is empty.
        QVERIFY(text.isValid());
        QCOMPARE(text.toString(), caption);
    }

    // The blank before each number is the place a minus sign would take, so it belongs to the
    // text: Label4 shows " 53", and heading 15 has two blanks, one of its own and one of the
    // number.
    void headings_and_labels_read_with_a_sign_position() {
        QCOMPARE(form->Label3[15]->text(), QString("PORT  8"));
        QCOMPARE(form->Label3[14]->text(), QString("PORT_ 8"));
        QCOMPARE(form->Label3[0]->text(), QString("PORT_ 1"));
        // The flag is tested alone because alignment() also carries the vertical part, which an
        // equality would compare too.
        QVERIFY(form->Label3[15]->alignment() & Qt::AlignHCenter);
        QCOMPARE(form->Label4[0]->text(), QString(" 0"));
        QCOMPARE(form->Label4[53]->text(), QString(" 53"));
    }

    // isVisible() is true only when the window and all the frames around a control are shown, so
    // these checks rely on init() having opened the window.
    void start_shows_banner_contacts_and_welcome_only() {
        QVERIFY(form->Image1->isVisible());
        QVERIFY(form->List1->isVisible());
        QVERIFY(form->Frame4->isVisible());
        QVERIFY(!form->Frame1->isVisible());
        QVERIFY(!form->Frame2->isVisible());
        QVERIFY(!form->Frame3->isVisible());
        QCOMPARE(form->List1->count(), 4);
    }

    // The diagonal checks wrote "80" into fields 13 to 20 on the way; start-up empties them.
    void start_state_of_fields_and_boxes() {
        for (int i = 0; i < kTddataCount; ++i) {
            QVERIFY2(form->tddata[i]->text().isEmpty(), qPrintable(QString::number(i)));
            QCOMPARE(form->tddata[i]->maxLength(), 2);
            // The two groups start the opposite way round: the shown fields are disabled, since
            // the window starts locked, while the hidden ones stay enabled.
            QCOMPARE(form->tddata[i]->isEnabled(), i >= kShownTddataCount);
            // isHidden() tells the field's own state. isVisible() would be false for every field
            // here, because the frame around them is not shown yet at the start.
            QCOMPARE(form->tddata[i]->isHidden(), i >= kShownTddataCount);
        }
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 8; ++c) {
                QCOMPARE(box(*form, r, c)->isChecked(), r == c);
                QCOMPARE(box(*form, r, c)->isEnabled(), r != c);
            }
        }
        QVERIFY(!form->Check2->isChecked());
        QVERIFY(form->Check2->isEnabled());
        QVERIFY(form->locked);
        // win9x has three states: no value until a system is chosen, then true or false. Code that
        // reads it has to allow for the empty one.
        QVERIFY(!form->win9x.has_value());
        QCOMPARE(form->Command1[2]->text(), QString("编辑模式"));
        QCOMPARE(form->Combo1->currentText(), QString("Select OS"));
        // Index -1 means that no item is selected: "Select OS" is only a text in the editable box,
        // not an entry of the list.
        QCOMPARE(form->Combo1->currentIndex(), -1);
    }

    // A hidden field still takes texts from code, and its change handling runs.
    void hidden_field_takes_texts_from_code() {
        form->tddata[100]->setText("g5");
        // The change handling puts a 0 in place of the letter g and keeps the 5, so the field
        // still holds two characters.
        QCOMPARE(form->tddata[100]->text(), QString("05"));
    }

    void clicking_a_diagonal_box_changes_nothing() {
        // Box 9 is row 9 / 8 = 1, column 9 % 8 = 1, so it is on the diagonal and disabled. Field
        // 14 is the second of the fields 13 to 20 that the diagonal writes to; had the click got
        // through, a text could appear there.
        click(form->Check1[9]);
        QVERIFY(form->Check1[9]->isChecked());
        QVERIFY(form->tddata[14]->text().isEmpty());
    }

    void apppath_is_the_current_folder_data() {
        QTest::addColumn<QByteArray>("name"); // of a folder in a scratch folder; none: the root
        QTest::addColumn<bool>("text");       // a text names it, so the dialogs start there
        QTest::newRow("scratch folder") << QByteArray("app dir") << true;
        QTest::newRow("root, with its separator") << QByteArray() << true;
        // From an old Latin-1 system: the byte 0xE9 is no valid UTF-8.
        QTest::newRow("not UTF-8") << QByteArray("lat\xE9n") << false;
    }
    void apppath_is_the_current_folder() {
        QFETCH(QByteArray, name);
        QFETCH(bool, text);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        // The scratch path may lead through a symbolic link, while the system reports the current
        // folder with links resolved. Only the canonical form can be compared with it.
        const std::filesystem::path holder =
            std::filesystem::canonical(QFile::encodeName(scratch.path()).toStdString());
        const std::filesystem::path folder =
            name.isEmpty() ? std::filesystem::path("/") : holder / name.toStdString();
        std::filesystem::create_directories(folder);
        const std::filesystem::path before = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        q7352form started;
        // The old folder is restored right after the form is made and before the first comparison.
        // A failing comparison returns at once and would otherwise leave the process in a folder
        // that scratch then deletes.
        std::filesystem::current_path(before);
        // Compared as bytes, because turning the path into text could change the byte 0xE9 and
        // hide a difference.
        QCOMPARE(QByteArray::fromStdString(started.apppath.native()),
                 QByteArray::fromStdString(folder.native()));
        // The dialogs take their folder as text. A folder whose name is not valid text cannot be
        // given to them, so they start in the folder that holds it: here the scratch folder
        // instead of the one inside it.
        QCOMPARE(started.CommonDialog1.initial_folder,
                 QFile::decodeName(QByteArray::fromStdString((text ? folder : holder).native())));
    }

    // Start-up has no failure path: with its start folder gone the window still opens.
    void window_opens_when_its_start_folder_is_gone() {
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString gone = scratch.filePath("gone");
        QVERIFY(QDir().mkdir(gone));
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(gone));
        // Linux lets a process remove its own current folder. From here until the old one is
        // restored, asking for the current folder fails, and the window is opened in just that
        // state.
        QVERIFY(QDir().rmdir(gone));
        std::unique_ptr<q7352form> started;
        open_window(started);
        // Done before the checks for the same reason as above: a failed check must not leave the
        // following tests without a current folder.
        QDir::setCurrent(before);
        QVERIFY(started->isVisible());
        QVERIFY(started->apppath.empty());
        QVERIFY(started->CommonDialog1.initial_folder.isEmpty());
        QVERIFY(started->Frame4->isVisible());
    }

    // Every blank of the welcome text counts: tabs, blanks and U+3000 ideographic spaces.
    void welcome_text_keeps_its_blanks() {
        const QString lines[] = {
            u"\t\t\t\t"_qs,
            u"\u3000\u3000\u3000\u3000\u3000\u3000\u3000\u3000"
            u"欢迎使用Zelmor网络q7352s以太网交换机vlan配置软件！"_qs,
            u"  "_qs,
            u"\u3000\u3000"
            u"请检查计算机并口与交换机管理口连接是否正确，然后选择您所使用的操作系统类型，"_qs,
            u"进入vlan配置界面！"_qs,
            u""_qs,
            u"\u3000 \u3000\u3000\u3000\u3000\u3000\u3000   "
            u"如有什么问题，请与公司技术支持人员联系，谢谢！"_qs,
            u" "_qs,
            u"版权所有 © Zelmor网络"_qs,
        };
        // The counts are compared first, since a failure returns here; the loop below can then
        // index lines by the list's row without running past its end.
        QCOMPARE(form->List2->count(), static_cast<int>(std::size(lines)));
        for (int i = 0; i < form->List2->count(); ++i) {
            QCOMPARE(form->List2->item(i)->text(), lines[i]);
        }
        QVERIFY(form->List2->selectedItems().isEmpty());
    }

    // Above the welcome text, the port of the tools as the window starts, and how to change
    // it; one that cannot be told says so. Below it, what the choice does on Linux.
    void the_welcome_page_names_the_port() {
        const QString remembered = configuration.filePath("q7352/port");
        const struct {
            const char* setting; // Q7352_PORT; none: unset
            const char* file;    // the remembered port; none: no file
            QString line;
        } cases[] = {
            {"sim:/s/sw.bin", nullptr, u"端口: sim:/s/sw.bin (用 q7352 port 更改)"_qs},
            {nullptr, nullptr, u"端口: ppdev:/dev/parport0 (用 q7352 port 更改)"_qs},
            {nullptr, "i2c:/dev/i2c-1 \r\n", u"端口: i2c:/dev/i2c-1 (用 q7352 port 更改)"_qs},
            {nullptr, "\ni2c:/dev/i2c-1\n", u"端口: 无法确定，请用 q7352 port SETTING 选择"_qs},
        };
        for (const auto& c : cases) {
            c.setting != nullptr ? qputenv("Q7352_PORT", c.setting) : qunsetenv("Q7352_PORT");
            QFile::remove(remembered);
            if (c.file != nullptr) {
                QVERIFY(QDir().mkpath(configuration.filePath("q7352")));
                QFile file(remembered);
                QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(c.file);
            }
            open_window(form);
            QCOMPARE(form->PortLine->text(), c.line);
            QVERIFY(form->PortLine->isVisible());
        }
        QFile::remove(remembered);
        qunsetenv("Q7352_PORT");
        QCOMPARE(form->LinuxNote->text(),
                 u"在 Linux 上，操作系统的选择只用来打开命令栏，其他都不改变。"_qs);
        QVERIFY(form->LinuxNote->isVisible());
    }

    // The window in either language, made after the language was chosen; cleanup() goes
    // back to Chinese.
    void open_in(Language language) {
        setup_application(*qApp, language);
        // form still holds the Chinese window that init() opened. It is replaced, so that
        // captions() and the tests see the one made in the chosen language.
        open_window(form);
    }

    static void languages() {
        QTest::addColumn<Language>("language");
        QTest::newRow("Chinese") << Language::Chinese;
        QTest::newRow("English") << Language::English;
    }

    // Every text that the window shows, with the control that shows it.
    QList<std::pair<QWidget*, QString>> captions() {
        // The search goes through all levels and does not ask whether a control is visible, so the
        // pages hidden at the start are covered without opening them.
        QList<std::pair<QWidget*, QString>> all{{form.get(), form->windowTitle()}};
        for (auto* label : form->findChildren<QLabel*>()) {
            all.append({label, label->text()});
        }
        for (auto* button : form->findChildren<QAbstractButton*>()) {
            all.append({button, button->text()});
        }
        for (QListWidget* list : {form->List1, form->List2}) {
            for (int i = 0; i < list->count(); ++i) {
                all.append({list, list->item(i)->text()});
            }
        }
        return all;
    }

    // No caption may come out as empty boxes: the font each control resolves to has a glyph
    // for every character of its text. English takes the Latin family named first, never a
    // CJK font's Latin letters, and shows no Chinese.
    void every_caption_has_its_glyphs_data() { languages(); }
    void every_caption_has_its_glyphs() {
        QFETCH(Language, language);
        open_in(language);
        QStringList checked;
        for (const auto& [control, text] : captions()) {
            // A raw font is one physical font. Asking it shows a missing glyph that ordinary
            // drawing could cover up by borrowing from another font.
            const QRawFont font = QRawFont::fromFont(control->font());
            QVERIFY(font.isValid());
            for (QChar ch : text) {
                // Tabs, blanks and U+3000 draw nothing, so a font need not have a glyph for them.
                if (ch.isPrint() && !ch.isSpace()) {
                    QVERIFY2(font.supportsCharacter(ch), qPrintable(text + " lacks " + ch));
                }
            }
            if (language == Language::English) {
                // QFontInfo names the family really used, not the one requested. The test
                // therefore needs Carlito on the machine: a substitute would have other widths.
                QCOMPARE(QFontInfo(control->font()).family(), QString("Carlito"));
                const bool chinese = std::any_of(text.begin(), text.end(), [](QChar ch) {
                    return ch.script() == QChar::Script_Han;
                });
                QVERIFY2(!chinese, qPrintable(text));
            }
            checked << text;
        }
        const QString flag = language == Language::English
                                 ? "VLAN configuration applies to unicast frames"
                                 : "VLAN配置对单播帧有效";
        // Two known captions must be among those checked. Without this the loop would also pass if
        // the search had found no labels or buttons, or if the language had not taken effect.
        QVERIFY(checked.contains(flag));
        QVERIFY(
            checked.contains(language == Language::English ? "Read from switch" : "从交换机读取"));
    }

    // Where the control draws its caption, in its frame's coordinates.
    static QRect caption_rect(QWidget* control, const QString& text) {
        QRect area = control->contentsRect();
        int flags = Qt::AlignLeft | Qt::AlignVCenter;
        if (auto* label = qobject_cast<QLabel*>(control)) {
            flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = text;
            QStyle::SubElement contents = QStyle::SE_PushButtonContents;
            if (qobject_cast<QRadioButton*>(button) != nullptr) {
                contents = QStyle::SE_RadioButtonContents;
            } else if (qobject_cast<QCheckBox*>(button) != nullptr) {
                contents = QStyle::SE_CheckBoxContents;
            } else {
                flags = Qt::AlignCenter;
            }
            area = button->style()->subElementRect(contents, &option, button);
        }
        return drawn_rect(control->font(), area, flags, text).translated(control->pos());
    }

    // Where text, drawn as the toolkit draws a caption in area, leaves its mark: across, its
    // lines' advance widths; down, the ink of its glyphs, found on a canvas larger than area,
    // since a line's box keeps room for accents and descenders that a caption may leave empty.
    static QRect drawn_rect(const QFont& font, const QRect& area, int flags, const QString& text) {
        const QRect boxes = QFontMetrics(font).boundingRect(area, flags, text);
        const int margin = area.height();
        QImage canvas(area.size() + 2 * QSize(margin, margin), QImage::Format_ARGB32);
        canvas.fill(Qt::transparent);
        {
            QPainter painter(&canvas);
            painter.setFont(font);
            painter.drawText(QRect(QPoint(margin, margin), area.size()), flags | Qt::TextDontClip,
                             text);
        }
        int ink_top = canvas.height();
        int ink_bottom = -1;
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                if (qAlpha(canvas.pixel(x, y)) > 0) {
                    ink_top = std::min(ink_top, y);
                    ink_bottom = y;
                    break;
                }
            }
        }
        const int shift = area.top() - margin;
        return QRect(QPoint(boxes.left(), ink_top + shift),
                     QPoint(boxes.right(), ink_bottom + shift));
    }

    // Nothing is clipped or elided: each caption lies whole, across and down, inside its
    // control and its frame, clear of any control stacked above it (the wide option buttons
    // reach under the list box), and every line of a list shows without scrolling. So do
    // the edit-mode button's other caption and the texts of the read's please-wait panel and
    // of the notices of a set.
    void no_caption_is_clipped_data() { languages(); }
    void no_caption_is_clipped() {
        QFETCH(Language, language);
        open_in(language);
        QList<std::pair<QWidget*, QString>> shown = captions();
        const QList<progressdlg*> panels = {
            new progressdlg(form.get()),
            progressdlg::notice(
                form.get(), QCoreApplication::translate("q7352::q7352form",
                                                        "正在把VLAN配置写入交换机，请稍候。。。")),
            progressdlg::notice(form.get(),
                                QCoreApplication::translate("q7352::q7352form",
                                                            "VLAN配置已写入交换机并校验无误。")),
        };
        for (progressdlg* panel : panels) {
            shown.append({panel->Label1, panel->Label1->text()});
        }
        // The edit-mode button's other caption, which it shows in edit mode.
        shown.append(
            {form->Command1[2], QCoreApplication::translate("q7352::q7352form", "锁定模式")});
        for (const auto& [control, text] : shown) {
            QWidget* frame = control->parentWidget();
            if (frame == nullptr || text.isEmpty() || qobject_cast<QListWidget*>(control)) {
                continue;
            }
            const QRect drawn = caption_rect(control, text);
            const QRect room = control->geometry() & frame->contentsRect();
            QVERIFY2(room.contains(drawn),
                     qPrintable(QStringLiteral("%1: drawn %2,%3 %4x%5 in %6,%7 %8x%9")
                                    .arg(text)
                                    .arg(drawn.x())
                                    .arg(drawn.y())
                                    .arg(drawn.width())
                                    .arg(drawn.height())
                                    .arg(room.x())
                                    .arg(room.y())
                                    .arg(room.width())
                                    .arg(room.height())));
            const QObjectList& stack = frame->children();
            for (qsizetype k = stack.indexOf(control) + 1; k < stack.size(); ++k) {
                auto* above = qobject_cast<QWidget*>(stack[k]);
                if (above != nullptr && !above->isHidden()) {
                    QVERIFY2(!above->geometry().intersects(drawn),
                             qPrintable(text + " under " + above->metaObject()->className()));
                }
            }
        }
        for (QListWidget* list : {form->List1, form->List2}) {
            QVERIFY2(list->sizeHintForColumn(0) <= list->viewport()->width(),
                     qPrintable(list->item(0)->text()));
            const QRect last = list->visualItemRect(list->item(list->count() - 1));
            QVERIFY2(last.bottom() <= list->viewport()->rect().bottom(),
                     qPrintable(list->item(list->count() - 1)->text()));
        }
        QVERIFY(form->List2->geometry().intersects(form->Option1[3]->geometry()));
    }

    void choice_sets_combo_and_win9x_data() {
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("win9x");
        QTest::newRow("Win xp") << 0 << "Winxp" << false;
        QTest::newRow("Win2000") << 1 << "Win2000" << false;
        QTest::newRow(" NT") << 2 << "NT" << false;
        QTest::newRow("Win98") << 3 << "Win98" << true;
        QTest::newRow("WinMe") << 4 << "WinMe" << true;
    }
    void choice_sets_combo_and_win9x() {
        QFETCH(int, option);
        QFETCH(QString, item);
        QFETCH(bool, win9x);
        choose(option);
        QCOMPARE(form->Combo1->currentIndex(), option);
        QCOMPARE(form->Combo1->currentText(), item);
        // Compared as an optional, so that an unset win9x fails in the rows that expect false
        // instead of counting as false.
        QCOMPARE(form->win9x, std::optional<bool>(win9x));
    }

    void last_choice_counts() {
        // The first choice sets win9x to true and the second has to turn it back to false, so a
        // handler that could only set it would fail here.
        choose(3);
        choose(0);
        QCOMPARE(form->win9x, std::optional<bool>(false));
        QCOMPARE(form->Combo1->currentText(), QString("Winxp"));
    }

    // OK without a choice says what to do, once, and the welcome page stays.
    void ok_needs_a_choice() {
        QList<std::pair<QString, QString>> messages;
        // Stands in for the message box, which would otherwise wait for an answer. It holds
        // messages by reference, and the form lives on until cleanup(), so nothing may send a
        // message after this test has returned.
        form->prompts.message = [&](QWidget*, const QString& title, const QString& text) {
            messages.append({title, text});
        };
        click(form->Command2);
        QCOMPARE(messages, (QList<std::pair<QString, QString>>{
                               {"注意!", "请先选择您所使用的操作系统类型，然后按OK!"}}));
        QVERIFY(form->Frame4->isVisible());
        QVERIFY(!form->Frame3->isVisible());
        choose(4);
        click(form->Command2);
        QVERIFY(!form->Frame4->isVisible());
        QVERIFY(form->Frame3->isVisible());
        QVERIFY(!form->Frame1->isVisible());
        QVERIFY(!form->Frame2->isVisible());
        QCOMPARE(form->Combo1->currentText(), QString("WinMe"));
        QCOMPARE(form->win9x, std::optional<bool>(true));
        // Still one message: the second OK, pressed with a system chosen, added none.
        QCOMPARE(messages.size(), 1);
    }

    // The arrow keys choose as a click does, from a page where none is chosen yet: the combo
    // box follows, and OK then opens the command bar. On an X server the keys are the
    // operator's keyboard.
    void arrow_keys_choose_as_a_click_does() {
        QList<QString> messages;
        form->prompts.message = [&](QWidget*, const QString&, const QString& text) {
            messages.append(text);
        };
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->Option1[3]->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), form->Option1[3]);
        constexpr std::uint32_t kXUp = 0xff52;
        constexpr std::uint32_t kXDown = 0xff54;
        const struct {
            Qt::Key key;
            std::uint32_t keysym;
            int chosen;
            bool win9x;
        } steps[] = {
            {Qt::Key_Down, kXDown, 2, false}, // from Win98, none chosen yet
            {Qt::Key_Down, kXDown, 4, true},  {Qt::Key_Down, kXDown, 1, false},
            {Qt::Key_Down, kXDown, 0, false}, {Qt::Key_Up, kXUp, 1, false},
            {Qt::Key_Up, kXUp, 4, true},
        };
        for (const auto& step : steps) {
            if (x_connection() != nullptr) {
                QVERIFY(key_click(step.keysym));
            } else {
                QTest::keyClick(QApplication::focusWidget(), step.key);
            }
            QTRY_VERIFY(form->Option1[step.chosen]->isChecked());
            QCOMPARE(QApplication::focusWidget(), form->Option1[step.chosen]);
            QCOMPARE(form->Combo1->currentIndex(), step.chosen);
            QCOMPARE(form->win9x, std::optional<bool>(step.win9x));
        }
        click(form->Command2);
        QVERIFY(messages.isEmpty());
        QVERIFY(form->Frame3->isVisible());
        QVERIFY(!form->Frame4->isVisible());
        QCOMPARE(form->Combo1->currentText(), QString("WinMe"));
    }

    // The layout is fixed, and so is the window: a request for another size leaves it at
    // its client size. Where the window system makes it larger anyway, the layout stands in
    // the middle, and goes back to the corner with the size.
    void the_window_keeps_its_size() {
        form->resize(1000, 800);
        QCOMPARE(form->size(), QSize(704, 528));
        form->windowHandle()->resize(1000, 800);
        QTRY_COMPARE(form->size(), QSize(1000, 800));
        const QPoint offset(148, 136);
        QCOMPARE(form->Image1->pos(), offset);
        QCOMPARE(form->List1->pos(), QPoint(328, 0) + offset);
        QCOMPARE(form->Frame4->geometry(), pixels(Twips{360, 1320, 9975, 2895}).translated(offset));
        form->windowHandle()->resize(704, 528);
        QTRY_COMPARE(form->size(), QSize(704, 528));
        QCOMPARE(form->Image1->pos(), QPoint(0, 0));
        QCOMPARE(form->Frame4->pos(), pixels(Twips{360, 1320, 9975, 2895}).topLeft());
    }

    // Tab stops only where the operator can act: neither at the contact list nor at the
    // welcome text. After OK, pressed with the operator's pointer on an X server, the focus
    // stands on the first command, and Tab goes along the bar as it stands, the OS box
    // before "退出".
    void the_focus_goes_along_the_controls() {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // The receiver is looked up again for each step, because every Tab moves the focus; the
        // stops are recorded in the order they are reached.
        const auto tab = [](int steps) {
            QList<QWidget*> stops;
            for (int step = 0; step < steps; ++step) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                stops.append(QApplication::focusWidget());
            }
            return stops;
        };
        choose(3);
        const QList<QWidget*> welcome = tab(4);
        QVERIFY(welcome.contains(form->Command2));
        QVERIFY(!welcome.contains(form->List1));
        QVERIFY(!welcome.contains(form->List2));

        const QPoint centre = form->Command2->rect().center();
        if (!pointer_click(*form->Command2, centre)) {
            QTest::mouseClick(form->Command2, Qt::LeftButton, {}, centre);
        }
        QTRY_VERIFY(form->Frame3->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), form->Command1[0]);
        const auto& bar = form->Command1;
        // The expected order is that of the left edges in pixels: Command1 0 at 8, then 1 at 112,
        // 5 at 216, 2 at 320, 3 at 424, Combo1 at 528 and Command1 4 at 632. The seventh step
        // closes the circle at the first button.
        QCOMPARE(tab(7),
                 (QList<QWidget*>{bar[1], bar[5], bar[2], bar[3], form->Combo1, bar[4], bar[0]}));
    }

    // A pick from the list sets win9x as the item it shows, both ways. On an X server the
    // pick is the operator's pointer.
    void picking_from_the_combo_list_sets_win9x_data() {
        QTest::addColumn<int>("option");
        QTest::addColumn<int>("item");
        QTest::addColumn<bool>("win9x");
        QTest::newRow("Win2000, then WinMe") << 1 << 4 << true;
        QTest::newRow("Win98, then Winxp") << 3 << 0 << false;
    }
    void picking_from_the_combo_list_sets_win9x() {
        QFETCH(int, option);
        QFETCH(int, item);
        QFETCH(bool, win9x);
        choose(option);
        click(form->Command2);
        form->Combo1->showPopup();
        QAbstractItemView* list = form->Combo1->view();
        QVERIFY(QTest::qWaitForWindowExposed(list->window()));
        // visualRect() is in the coordinates of the list's viewport, so the click has to go to the
        // viewport and not to the list or the combo box.
        const QPoint at = list->visualRect(list->model()->index(item, 0)).center();
        if (!pointer_click(*list->viewport(), at)) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        }
        // Waits, because a click by the real pointer arrives through the X server some time after
        // the call; the simulated one has already taken effect.
        QTRY_COMPARE(form->Combo1->currentIndex(), item);
        QCOMPARE(form->win9x, std::optional<bool>(win9x));
    }

    // The arrow keys pick an item as the list does. Typing into the combo's text derives
    // win9x from the item that the combo box reports: the toolkit keeps the last selected
    // item while its text is edited, so typing gives win9x that item's value again, also
    // when it held the other one.
    void keys_in_the_combo_derive_win9x_data() {
        QTest::addColumn<int>("option");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("item_text");
        QTest::addColumn<bool>("win9x");
        // The steps count along the list order of the choices: from WinMe, item 4, three steps up
        // reach item 1; in the next row two steps down from item 1 reach item 3. Each row crosses
        // between the two values of win9x.
        QTest::newRow("WinMe up to Win2000")
            << 4 << int(Qt::Key_Up) << 3 << 1 << "Win2000" << false;
        QTest::newRow("Win2000 down to Win98")
            << 1 << int(Qt::Key_Down) << 2 << 3 << "Win98" << true;
    }
    void keys_in_the_combo_derive_win9x() {
        QFETCH(int, option);
        QFETCH(int, key);
        QFETCH(int, steps);
        QFETCH(int, item);
        QFETCH(QString, item_text);
        QFETCH(bool, win9x);
        choose(option);
        click(form->Command2);
        for (int step = 0; step < steps; ++step) {
            QTest::keyClick(form->Combo1, Qt::Key(key));
        }
        QCOMPARE(form->Combo1->currentText(), item_text);
        QCOMPARE(form->win9x, std::optional<bool>(win9x));
        // Sets the wrong value on purpose. The arrow keys have already left the right one, so
        // without this the typing below could do nothing and the last check would still pass.
        form->win9x = !win9x;
        QTest::keyClicks(form->Combo1->lineEdit(), "x");
        QCOMPARE(form->Combo1->currentIndex(), item);
        QCOMPARE(form->win9x, std::optional<bool>(win9x));
    }

    // Enter and Return press the focused button as Space does: OK on the welcome page, then
    // a command of the bar.
    void enter_presses_the_focused_button_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }
    void enter_presses_the_focused_button() {
        QFETCH(int, key);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // A system has to be chosen first, or OK would show its message and stay on the welcome
        // page.
        choose(3);
        form->Command2->setFocus();
        QTest::keyClick(form->Command2, Qt::Key(key));
        QVERIFY(form->Frame3->isVisible());
        QPushButton* edit = form->Command1[2];
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key(key));
        // The caption and the unlocked field together show that the command itself ran, not just
        // that the button took the key.
        QCOMPARE(edit->text(), QString("锁定模式"));
        QVERIFY(form->tddata[0]->isEnabled());
    }

    // The toolkit's own dialogs, as the file and transfer commands show them, speak the
    // window's language: title, labels, buttons and their tips, the file list's headings.
    void standard_dialogs_speak_chinese_data() {
        QTest::addColumn<int>("prompt");
        QTest::addColumn<QString>("button"); // the one a reader looks for first
        QTest::newRow("open") << 0 << "打开(&O)";
        QTest::newRow("save") << 1 << "保存(&S)";
        QTest::newRow("message") << 2 << "确定";
    }
    void standard_dialogs_speak_chinese() {
        QFETCH(int, prompt);
        QFETCH(QString, button);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        QStringList shown;
        QTimer look;
        // The prompts below do not return while their dialog is open, so the inspection runs from
        // a timer inside the dialog's own event loop. It looks every 10 ms until a modal window is
        // visible, stops itself so that it reads the texts once, and closes the dialog, which lets
        // the prompt return.
        connect(&look, &QTimer::timeout, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (dialog == nullptr || !dialog->isVisible()) {
                return;
            }
            look.stop();
            shown << dialog->windowTitle();
            for (const QLabel* label : dialog->findChildren<QLabel*>()) {
                shown << label->text();
            }
            for (const QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
                shown << b->text() << b->toolTip();
            }
            for (const QTreeView* list : dialog->findChildren<QTreeView*>()) {
                for (int c = 0; c < list->model()->columnCount(); ++c) {
                    shown << list->model()->headerData(c, Qt::Horizontal).toString();
                }
            }
            dialog->close();
        });
        look.start(10);
        const TransferPrompts prompts = standard_prompts();
        switch (prompt) {
        case 0:
            prompts.open_file(form.get(), scratch.path());
            break;
        case 1:
            prompts.save_file(form.get(), scratch.path());
            break;
        default:
            prompts.message(form.get(), "注意!", "请检查交换机连接是否正确!");
        }
        // The timer stops only when it has found a dialog. If it is still active, none appeared
        // and the texts below would prove nothing.
        QVERIFY(!look.isActive());
        QVERIFY2(shown.contains(button), qPrintable(shown.join('|')));
        for (QString text : shown) {
            // The key letter is Latin in the Chinese texts as well, so "打开(&O)" is reduced to "打开"
            // before the search for Latin letters.
            text.remove(QRegularExpression(R"(\(&\w\))")); // the key of "打开(&O)"
            const bool latin = std::any_of(text.begin(), text.end(), [](QChar ch) {
                return ch.isLetter() && ch.unicode() < 0x80;
            });
            QVERIFY2(!latin, qPrintable(text));
        }
    }

    // The file dialogs' columns are as wide as their headings at least, whichever language
    // the toolkit speaks: its widths are made for English samples of the contents, and cut
    // "Date Modified".
    void file_dialog_columns_fit_their_headings_data() {
        QTest::addColumn<int>("prompt");
        QTest::addColumn<bool>("english");
        QTest::newRow("open") << 0 << false;
        QTest::newRow("save") << 1 << false;
        QTest::newRow("open, in English") << 0 << true;
    }
    void file_dialog_columns_fit_their_headings() {
        QFETCH(int, prompt);
        QFETCH(bool, english);
        // An optional, so that the translator is installed for the English row alone and removed
        // at the end of the function, also when a check fails and returns early.
        std::optional<ToolkitEnglish> toolkit_english;
        if (english) {
            toolkit_english.emplace();
        }
        QTemporaryDir scratch;
        QStringList cut;
        int columns = 0;
        QTimer look;
        connect(&look, &QTimer::timeout, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (dialog == nullptr || !dialog->isVisible()) {
                return;
            }
            look.stop();
            for (const QHeaderView* header : dialog->findChildren<QHeaderView*>()) {
                for (int c = 0; c < header->count(); ++c) {
                    ++columns;
                    // The size hint of a section is what its heading needs; a smaller section
                    // would cut it. The headings concerned are collected, so that the failure
                    // message names all of them.
                    if (header->sectionSize(c) < header->sectionSizeHint(c)) {
                        cut << header->model()->headerData(c, Qt::Horizontal).toString();
                    }
                }
            }
            dialog->close();
        });
        look.start(10);
        const TransferPrompts prompts = standard_prompts();
        (prompt == 0 ? prompts.open_file : prompts.save_file)(form.get(), scratch.path());
        QVERIFY(!look.isActive());
        // The number of columns is checked as well, since an empty list of cut headings would also
        // result if no header had been found.
        QCOMPARE(columns, 4);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join('|')));
    }

    // Closing the window ends the program, even while another window is open.
    void closing_the_window_ends_the_program() {
        QWidget other;
        // With a second window open, Qt's rule of quitting when the last window closes does not
        // apply, so the program can end only if closing the main window asks for it.
        other.show();
        QTimer::singleShot(0, form.get(), &QWidget::close);
        // A way out if closing does not end the loop: after ten seconds exec() returns 1 and the
        // comparison fails, instead of the test hanging.
        QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
        QCOMPARE(QApplication::exec(), 0);
    }
};

// Creates the application object and runs the slots of the class. The moc file is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
