// SPDX-License-Identifier: GPL-2.0-or-later
// The window's two fonts, in its language (window_language): Chinese captions come from a
// CJK family, so that none shows empty boxes; English ones from a Latin family named
// first, so that they never take a CJK font's Latin letters, with the CJK families behind
// it for what the Latin one lacks. Sizes are in device-independent pixels, as the layout is.
#pragma once

#include <QFont>

namespace q7352 {

// Every control, the message boxes and the file dialogs.
QFont dialog_font();

// The matrix's column headings, "PORT" over the number in a box laid out for two lines of
// the Chinese font: a pixel smaller in English, whose Latin font sets its lines further
// apart, so that the number is not cut off at the bottom.
QFont column_heading_font();

// Stands in for MS Sans Serif, 12 point, of the contact list and the flag's caption.
QFont sans_serif_font();

} // namespace q7352
