// SPDX-License-Identifier: GPL-2.0-or-later
// The advice to a user whom a device node refuses never names a group whose members amount
// to root: each such group of the table, one by one, beside the groups that the devices'
// own udev rules give them.
#include "link/device_access.h"

#include <gtest/gtest.h>

namespace q7352 {
namespace {

TEST(DeviceAccess, NoGroupThatAmountsToRootIsAdvisedToJoin) {
    const char* const rootlike[] = {
        "root",   "sudo", "wheel", "admin", // root's own, and the administrators'
        "disk",                             // raw disks: any file, read and written
        "kmem",                             // kernel memory
        "shadow",                           // password hashes
        "docker",                           // a daemon that starts containers as root
    };
    for (const char* group : rootlike) {
        EXPECT_FALSE(safe_to_join(group)) << group;
    }
    for (const char* group : {"lp", "gpio", "i2c", "dialout", "plugdev"}) {
        EXPECT_TRUE(safe_to_join(group)) << group;
    }
}

} // namespace
} // namespace q7352
