// SPDX-License-Identifier: GPL-2.0-or-later
// A set to the simulated switch as the operator sees it, run in a scratch start folder
// with the real tools on a switch holding the factory image: draws the screen while the
// notice says that the configuration is being written, and again once it says that the
// write was checked, and prints how long the set took from the click to the confirmation
// (median of several sets). Meant for an X server, Xvfb for one:
//   xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb panel_set WRITING.png
//   CHECKED.png
#include "panel/application.h"
#include "panel/progressdlg.h"
#include "panel/q7352form.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kSets = 9;
constexpr int kWritingGrabAfter = 20; // ms after the click: the writer takes about 50

// The screen where the main window stands, the notice included.
bool grab(const q7352::q7352form& form, const char* path) {
    const QRect where = form.frameGeometry();
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, where.x(), where.y(), where.width(), where.height())
        .save(path);
}

bool notice_says(const q7352::q7352form& form, const char* text) {
    return form.writing != nullptr && form.writing->isVisible() &&
           form.writing->Label1->text() == QString::fromUtf8(text);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: panel_set WRITING.png CHECKED.png\n");
        return 2;
    }
    const fs::path writing_png = fs::absolute(argv[1]);
    const fs::path checked_png = fs::absolute(argv[2]);
    std::string scratch = (fs::temp_directory_path() / "q7352-set-XXXXXX").string();
    if (!::mkdtemp(scratch.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = scratch;
    fs::create_symlink(ROMDUMP_PROGRAM, folder / "romdump");
    fs::create_symlink(ROMBURN_PROGRAM, folder / "romburn");
    fs::copy_file(FACTORY_IMAGE, folder / "switch.bin");
    fs::permissions(folder / "switch.bin", fs::perms::owner_write, fs::perm_options::add);
    ::setenv("Q7352_PORT", ("sim:" + (folder / "switch.bin").string()).c_str(), 1);
    fs::current_path(folder);

    QApplication app(argc, argv);
    q7352::setup_application(app);
    q7352::q7352form form;
    form.Option1[3]->click(); // Win98: the tools are started directly
    form.Command2->click();
    // The factory image loaded as a file, as a set writes only what a read or a load brought.
    form.prompts.open_file = [](QWidget*, const QString&) { return QStringLiteral(FACTORY_IMAGE); };
    form.Command1[1]->click();
    form.Check1[1]->click(); // port 2 leaves port 1's VLAN
    form.move(40, 30);
    form.show();

    int status = 0;
    int sets = 0;
    std::vector<double> took;
    QElapsedTimer clock;
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    const auto click = [&] {
        clock.start();
        form.Command1[3]->click();
        watch.start(1);
    };
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (form.setting()) {
            return;
        }
        watch.stop();
        took.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        if (!notice_says(form, "VLAN配置已写入交换机并校验无误。")) {
            std::fprintf(stderr, "the set did not end in the confirmation\n");
            QCoreApplication::exit(1);
            return;
        }
        if (++sets == 1) {
            QTimer::singleShot(300, [&] {
                if (!grab(form, checked_png.c_str())) {
                    status = 1;
                }
                click();
            });
        } else if (sets < kSets) {
            QTimer::singleShot(100, click);
        } else {
            std::sort(took.begin(), took.end());
            std::printf("click to confirmation: %.1f ms median, %.1f to %.1f ms over %d sets\n",
                        took[took.size() / 2], took.front(), took.back(), kSets);
            QCoreApplication::exit(status);
        }
    });
    QTimer::singleShot(800, [&] {
        click();
        QTimer::singleShot(kWritingGrabAfter, [&] {
            if (!notice_says(form, "正在把VLAN配置写入交换机，请稍候。。。") ||
                !grab(form, writing_png.c_str())) {
                std::fprintf(stderr, "no picture of the notice while writing\n");
                status = 1;
            }
        });
    });
    const int result = QApplication::exec();
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(folder);
    return result;
}
