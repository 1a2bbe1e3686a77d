// SPDX-License-Identifier: GPL-2.0-or-later
// What the tools tell a user whom a device node refuses: the group to join, or, where no
// group worth joining opens the device, how to give it one.
#pragma once

#include <string>
#include <string_view>

namespace q7352 {

// One line that starts "permission denied: ". When a group opens the device for reading and
// writing and joining it gives away nothing of root's, it says to join that group
// ("adduser USER G, then log in again"); usual_group stands in for it when the device
// cannot be looked at. When the device belongs to root alone (its group root, or one whose
// members are as good as root, or a group without read and write), it gives the udev rule
// that hands the device to usual_group instead, and says to join that; packaged_rule, when
// given, stands in for that advice: the rule that the package brings for such a device, and
// how to load it. The one function for every device node the tools open: ppdev ports ("lp"),
// GPIO chips ("gpio"), I²C adapters ("i2c") and USB bridges ("plugdev").
std::string permission_advice(const std::string& device, std::string_view usual_group,
                              std::string_view packaged_rule = {});

// Whether advice to join the group gives nothing of root's away: it is not one whose members
// hold root's power or read what only root may (raw disks, kernel memory, password hashes,
// the container daemons).
bool safe_to_join(std::string_view group);

} // namespace q7352
