// The command bar's six buttons: read from switch, load from file, edit mode, set to
// switch, exit, save to file.
#include "panel/q7352form.h"

namespace q7352 {

void q7352form::Command1_Click(int) {}

} // namespace q7352
