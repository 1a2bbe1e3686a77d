// SPDX-License-Identifier: GPL-2.0-or-later
// What the file and transfer commands ask of the operator, and the pause between reader
// runs. The window uses the platform's file dialogs, message boxes and `Waiting`; a test
// puts its own in their place.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

namespace q7352 {

struct TransferPrompts {
    // The full name of the chosen file, or an empty name when the operator cancels. The
    // dialog opens at start, a folder or a file name; the open dialog offers the history of
    // writes beside it.
    std::function<QString(QWidget* parent, const QString& start)> open_file;
    std::function<QString(QWidget* parent, const QString& start)> save_file;
    // A modal message with an information icon and an OK button.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> message;
    // False when the application is ending.
    std::function<bool(std::int32_t PauseTime)> pause;
};

TransferPrompts standard_prompts();

} // namespace q7352
