// SPDX-License-Identifier: GPL-2.0-or-later
// What every program that opens the window sets up first: the dialog font, also for the
// message boxes and file dialogs, the icon, and the language of the window's texts, of the
// toolkit's own and of the lines that the libraries and the tools it starts say.
#pragma once

#include "base/language.h"

class QApplication;

namespace q7352 {

// vlanpanel's status when it has no display to open the window on: sysexits.h's
// EX_UNAVAILABLE, apart from vlanctl's small statuses (cli/outcome.h), which the same
// manual page tells.
inline constexpr int kNoDisplayStatus = 69;

// Whether the toolkit has a display to open the window on: DISPLAY or WAYLAND_DISPLAY, or a
// platform named in QT_QPA_PLATFORM (offscreen, say). Without one the toolkit would abort
// with advice to reinstall it; the line on standard error that says so instead, naming the
// terminal's way to the switch, is written here when it returns false.
bool display_reachable();

// The user's first interface language decides: Chinese, the window's own language, for
// Chinese and for the "C" and "POSIX" locales, which name no language; English for any
// other, which a reader of neither more likely reads. `--lang en` or `--lang zh` chooses
// for one start. False, with the reason on standard error, when the command line asks for
// something else.
bool start_application(QApplication& app);

// A later call replaces the language of an earlier one, for the windows made after it. The
// tools that the window starts get it handed down (base/language.h), so that the reasons
// they give under the window's messages come in the window's language, and so do the
// texts that the libraries make in the window's process.
void setup_application(QApplication& app, Language language = Language::Chinese);

// The language that setup_application chose last; Chinese before it has run.
Language window_language();

} // namespace q7352
