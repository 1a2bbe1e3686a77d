// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/device_access.h"

#include "base/message_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace q7352 {

namespace {

// Groups whose members hold root's power or read what only root may (raw disks, kernel
// memory, password hashes, the container daemons): advice to join one of them to reach a
// port would give the machine away.
constexpr std::array<std::string_view, 8> kRootlikeGroups = {"root", "sudo", "wheel",  "admin",
                                                             "disk", "kmem", "shadow", "docker"};

// Where the rule of the advice goes: read after the system's defaults (50-udev-default.rules
// gives a group of its own to some devices), so that it has the last word.
constexpr char kRuleFile[] = "/etc/udev/rules.d/60-q7352.rules";

std::string user_name() {
    if (const passwd* entry = ::getpwuid(::getuid())) {
        return entry->pw_name;
    }
    return std::to_string(::getuid());
}

std::string join(std::string_view group) {
    // TRANSLATORS: the place is the command that adds the user to a group.
    return filled(_("%s, then log in again"), "adduser " + user_name() + " " + std::string(group));
}

// The group that opens the device to its members, when joining it is sound advice.
std::optional<std::string> joinable_group(const struct stat& info) {
    const group* entry = ::getgrgid(info.st_gid);
    if (entry == nullptr || info.st_gid == 0 || !safe_to_join(entry->gr_name)) {
        return std::nullopt;
    }
    if ((info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) {
        return std::nullopt;
    }
    return entry->gr_name;
}

// The device's own name, as udev's KERNEL matches it: the node a link leads to.
std::string kernel_name(const std::string& device) {
    std::error_code error;
    const std::filesystem::path node = std::filesystem::canonical(device, error);
    return (error ? std::filesystem::path(device) : node).filename().string();
}

std::string owners(const struct stat& info) {
    const passwd* user = ::getpwuid(info.st_uid);
    const group* members = ::getgrgid(info.st_gid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return (user ? std::string(user->pw_name) : std::to_string(info.st_uid)) + ":" +
           (members ? std::string(members->gr_name) : std::to_string(info.st_gid)) + " " + mode;
}

} // namespace

bool safe_to_join(std::string_view group) {
    return std::find(kRootlikeGroups.begin(), kRootlikeGroups.end(), group) ==
           kRootlikeGroups.end();
}

std::string permission_advice(const std::string& device, std::string_view usual_group,
                              std::string_view packaged_rule) {
    struct stat info;
    const bool seen = ::stat(device.c_str(), &info) == 0;
    // A device that cannot be looked at is advised as if usual_group owned it.
    if (const std::optional<std::string> group =
            seen ? joinable_group(info) : std::string(usual_group)) {
        return filled(_("permission denied: join the group %s that owns %s (%s)"),
                      q7352::quoted(*group), device, join(*group));
    }
    const char* refused =
        // TRANSLATORS: the device, its owner, group and mode ("root:root 0600"), then what to do.
        _("permission denied: %s (%s) opens to no group that is safe to join; %s");
    if (!packaged_rule.empty()) {
        return filled(refused, device, owners(info), packaged_rule);
    }
    const std::string group(usual_group);
    const std::string rule =
        "KERNEL==\"" + kernel_name(device) + "\", GROUP=\"" + group + "\", MODE=\"0660\"";
    // TRANSLATORS: the group, the udev rule, its file, the group again, then joining it.
    const std::string advice = filled(_("give it the group %1$s with a udev rule: put %2$s into "
                                        "%3$s, run groupadd -f %4$s and udevadm trigger, then %5$s "
                                        "(see the README)"),
                                      q7352::quoted(group), rule, kRuleFile, group, join(group));
    return filled(refused, device, owners(info), advice);
}

} // namespace q7352
