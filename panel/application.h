// What every program that opens the window sets up first: the dialog font, also for the
// message boxes and file dialogs, the icon, and the language of the window's texts and of
// the toolkit's own.
#pragma once

class QApplication;

namespace q7352 {

enum class Language { Chinese, English };

// Chinese, the window's own language, unless the user's interface languages put English
// before Chinese; `--lang en` or `--lang zh` chooses for one start. False, with the reason
// on standard error, when the command line asks for something else.
bool start_application(QApplication& app);

// A later call replaces the language of an earlier one, for the windows made after it.
void setup_application(QApplication& app, Language language = Language::Chinese);

// The language that setup_application chose last; Chinese before it has run.
Language window_language();

} // namespace q7352
