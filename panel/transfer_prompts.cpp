#include "panel/transfer_prompts.h"

#include "panel/transfer_waiting.h"

#include <QFileDialog>
#include <QMessageBox>

namespace q7352 {

TransferPrompts standard_prompts() {
    return {
        [](QWidget* parent, const QString& start) {
            return QFileDialog::getOpenFileName(parent, QString(), start);
        },
        [](QWidget* parent, const QString& start) {
            return QFileDialog::getSaveFileName(parent, QString(), start);
        },
        [](QWidget* parent, const QString& title, const QString& text) {
            QMessageBox::information(parent, title, text);
        },
        Waiting,
    };
}

} // namespace q7352
