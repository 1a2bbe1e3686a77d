// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/ch341_lock.h"

#include "base/message_text.h"
#include "link/ch341_devices.h"
#include "link/run_lock.h"
#include "link/setting_text.h"

#include <algorithm>

namespace q7352 {

namespace {

// Whether device, as a setting names it (empty for the only one, a place, or BUS:DEVICE as
// lsusb numbers it), is the CH341A found.
bool names(const std::string& device, const Ch341Device& found, std::size_t count) {
    if (device.empty()) {
        return count == 1;
    }
    const auto colon = device.find(':');
    if (colon == std::string::npos) {
        return device == found.place;
    }
    unsigned bus = 0;
    unsigned address = 0;
    return parse_count(std::string_view(device).substr(0, colon), bus) &&
           parse_count(std::string_view(device).substr(colon + 1), address) && bus == found.bus &&
           address == found.address;
}

} // namespace

TakenLock lock_ch341(const std::string& place) {
    return lock_run("usb-" + place);
}

TakenLock hold_ch341(std::string_view arguments) {
    const std::string device(split_setting(arguments).argument);
    const Ch341Survey survey = ch341_devices();
    const auto found =
        std::find_if(survey.devices.begin(), survey.devices.end(), [&](const Ch341Device& one) {
            return names(device, one, survey.devices.size());
        });
    if (found == survey.devices.end()) {
        return {.fd = {}, .error = filled(_("no CH341A that ch341:%s names"), device)};
    }
    return lock_ch341(found->place);
}

} // namespace q7352
