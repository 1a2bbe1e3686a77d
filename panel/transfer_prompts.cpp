// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/transfer_prompts.h"

#include "history/history.h"
#include "panel/transfer_waiting.h"

#include <QByteArray>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QList>
#include <QMessageBox>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace q7352 {
namespace {

// The history of writes once there is one: its entries are image files that a load takes.
QList<QUrl> history_places() {
    const std::filesystem::path folder = history_folder();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return {};
    }
    return {QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(folder.native())))};
}

// The toolkit's own file dialog sizes its columns for English samples of their contents,
// so a heading may be cut ("Date Modified" is): each column is made as wide as its heading
// at least. A dialog of the platform's has no such columns and stays as it is.
QString chosen_file(QWidget* parent, const QString& start, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent, QString(), start);
    dialog.setAcceptMode(mode);
    if (mode == QFileDialog::AcceptOpen) {
        dialog.setSidebarUrls(dialog.sidebarUrls() + history_places());
    }
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    for (QHeaderView* header : dialog.findChildren<QHeaderView*>()) {
        for (int c = 0; c < header->count(); ++c) {
            header->resizeSection(c, std::max(header->sectionSize(c), header->sectionSizeHint(c)));
        }
    }
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

} // namespace

TransferPrompts standard_prompts() {
    return {
        [](QWidget* parent, const QString& start) {
            return chosen_file(parent, start, QFileDialog::AcceptOpen);
        },
        [](QWidget* parent, const QString& start) {
            return chosen_file(parent, start, QFileDialog::AcceptSave);
        },
        [](QWidget* parent, const QString& title, const QString& text) {
            QMessageBox::information(parent, title, text);
        },
        Waiting,
    };
}

} // namespace q7352
