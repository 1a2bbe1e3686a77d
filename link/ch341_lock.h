// SPDX-License-Identifier: GPL-2.0-or-later
// The lock that every run on a CH341A holds (link/run_lock.h), keyed on where the bridge is
// plugged in: the same for every name a setting gives it, and after a replugging into the
// same socket, whatever device number the bus hands out anew.
#pragma once

#include "base/lock_file.h"

#include <string>
#include <string_view>

namespace q7352 {

// The lock of the CH341A at place, BUS-PORT[.PORT...].
TakenLock lock_ch341(const std::string& place);

// The lock of the CH341A that the setting's text after "ch341:" names, found in this
// machine's survey (link/ch341_devices.h); one that names none is left to the tools, which
// tell why.
TakenLock hold_ch341(std::string_view arguments);

} // namespace q7352
