// SPDX-License-Identifier: GPL-2.0-or-later
// Draws the main window with every page shown into a PNG, for the README and for a person
// to look at: the operating system chosen, then a sample image put into the byte fields the
// way a load does, and the matrix and byte pages shown as a load shows them; in English with
// en after the file's name.
//   panel_pages OUT.png [en]
#include "image/byte_text.h"
#include "image/eeprom_image.h"
#include "panel/application.h"
#include "panel/q7352form.h"

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>
#include <string_view>

namespace {

q7352::EepromImage sample_image() {
    q7352::EepromImage image{};
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7);
    }
    image[0] = q7352::kSignature[0];
    image[1] = q7352::kSignature[1];
    image[q7352::kUnicastVlanAddress] = q7352::kUnicastVlanOn;
    const std::uint8_t masks[q7352::kPortCount] = {0xFF, 0x81, 0x80, 0xC1, 0xAA, 0x95, 0x80, 0xC0};
    for (int r = 0; r < q7352::kPortCount; ++r) {
        image[q7352::portmaskaddress(r)] = masks[r];
    }
    return image;
}

} // namespace

int main(int argc, char* argv[]) {
    const bool english = argc == 3 && std::string_view(argv[2]) == "en";
    if (argc != 2 && !english) {
        std::fprintf(stderr, "usage: panel_pages OUT.png [en]\n");
        return 2;
    }
    QApplication app(argc, argv);
    q7352::setup_application(app, english ? q7352::Language::English : q7352::Language::Chinese);
    q7352::q7352form form;
    form.Option1[0]->click();
    form.Command2->click();
    form.Frame1->show();
    form.Frame2->show();
    const q7352::EepromImage image = sample_image();
    for (std::size_t i = 0; i < image.size(); ++i) {
        const std::u16string text = q7352::tint2hex(image[i]);
        form.tddata[i]->setText(QString::fromStdU16String(text));
    }
    form.show();
    QTimer::singleShot(500, [&] {
        const bool saved = form.grab().save(argv[1]);
        QCoreApplication::exit(saved ? 0 : 1);
    });
    return QApplication::exec();
}
