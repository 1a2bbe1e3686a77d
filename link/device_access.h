// What the tools tell a user whom a device node refuses: the group to join.
#pragma once

#include <string>
#include <string_view>

namespace q7352 {

// "permission denied: join the group 'G' that owns DEVICE (adduser USER G, then log in
// again)", G being the device's group, or usual_group when the device cannot be looked at.
std::string permission_advice(const std::string& device, std::string_view usual_group);

} // namespace q7352
