// The window's two fonts. Both come from a CJK family, so that no Chinese caption shows
// empty boxes; sizes are in device-independent pixels, as the layout is.
#pragma once

#include <QFont>

namespace q7352 {

// Every control, the message boxes and the file dialogs.
QFont dialog_font();

// Stands in for MS Sans Serif, 12 point, of the contact list and the flag's caption.
QFont sans_serif_font();

} // namespace q7352
