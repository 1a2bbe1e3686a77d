// SPDX-License-Identifier: GPL-2.0-or-later
// The GPIO chips under /dev, surveyed as gpiodetect does: each opened and asked for its
// name, label and number of lines.
#include "link/gpio_chips.h"

#include "base/message_text.h"
#include "base/open_known.h"
#include "link/device_access.h"
#include "link/numbered_entries.h"
#include "link/setting_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace q7352 {

namespace {

constexpr char kChipFolder[] = "/dev";
constexpr std::string_view kChipPrefix = "gpiochip";
// The group that usually owns the chips where a system gives them one.
constexpr std::string_view kUsualGroup = "gpio";
// Where the subsystem link of a chip's device leads.
constexpr std::string_view kGpioBus = "/bus/gpio";

std::string describe(const gpiochip_info& info) {
    // TRANSLATORS: a GPIO chip's name, its label and its number of lines.
    return filled(_n("%s [%s] (%s line)", "%s [%s] (%s lines)", info.lines), info.name, info.label,
                  info.lines);
}

// A GPIO chip's node: a character device that sysfs places on the gpio bus, as libgpiod
// tells one. The chips' major is the kernel's choice at boot.
bool gpio_chip_node(const struct stat& info) {
    if (!S_ISCHR(info.st_mode)) {
        return false;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/char/%u:%u/subsystem", ::major(info.st_rdev),
                  ::minor(info.st_rdev));
    char target[256];
    const ssize_t length = ::readlink(link, target, sizeof target);
    return length > 0 &&
           std::string_view(target, static_cast<std::size_t>(length)).ends_with(kGpioBus);
}

// Opens path, when it is a chip's node, and asks the chip for its name, label and number of
// lines. No other device is opened: it may act on its opening (a watchdog starts counting
// down), and a terminal named as the chip would become the controlling terminal.
GpioChipEntry open_chip(const std::string& path) {
    GpioChipEntry chip{path};
    KnownFile opened = open_known(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY, gpio_chip_node);
    if (opened.wrong_kind()) {
        chip.wrong_kind = file_kind(opened.info);
        return chip;
    }
    chip.fd = std::move(opened.fd);
    if (!chip.fd.valid()) {
        chip.error = opened.error;
    } else if (::ioctl(chip.fd.get(), GPIO_GET_CHIPINFO_IOCTL, &chip.info) != 0) {
        chip.error = errno;
        chip.fd.reset();
    }
    return chip;
}

bool inspected(const GpioChipEntry& chip) {
    return chip.fd.valid();
}

// Why a chip could not be inspected.
std::string reason(const GpioChipEntry& chip) {
    return chip.wrong_kind.empty() ? errno_text(chip.error) : chip.wrong_kind;
}

// Every chip under /dev by number, opened where it could be: what gpiodetect would list to
// this user. A chip that could not be opened or asked is uninspected.
std::vector<GpioChipEntry> survey_chips() {
    std::vector<GpioChipEntry> survey;
    for (const auto& [number, name] : numbered_entries(kChipFolder, kChipPrefix)) {
        survey.push_back(open_chip(std::string(kChipFolder) + "/" + name));
    }
    return survey;
}

std::string uninspected_list(const std::vector<GpioChipEntry>& survey) {
    std::string list;
    for (const GpioChipEntry& chip : survey) {
        if (!inspected(chip)) {
            // TRANSLATORS: a chip's path, then why it could not be inspected.
            append_listed(list, filled(_("%s (%s)"), chip.path, reason(chip)));
        }
    }
    return list;
}

// The chips there are, for a message about a chip that is not among them: those that could
// be read, and those that could not be inspected.
std::string detected_chips(const std::vector<GpioChipEntry>& survey) {
    if (survey.empty()) {
        return _("there is no /dev/gpiochip* at all: the board's GPIO driver is not loaded");
    }
    std::string listed;
    for (const GpioChipEntry& chip : survey) {
        if (inspected(chip)) {
            append_listed(listed, describe(chip.info));
        }
    }
    const std::string uninspected = uninspected_list(survey);
    if (uninspected.empty()) {
        return filled(_("gpiodetect lists %s"), listed);
    }
    return listed.empty()
               ? filled(_("could not inspect %s"), uninspected)
               : filled(_("gpiodetect lists %s; could not inspect %s"), listed, uninspected);
}

std::string detected_chips() {
    return detected_chips(survey_chips());
}

// Why the chip at path, named on its own, could not be used.
std::string refusal(const GpioChipEntry& chip) {
    if (!chip.wrong_kind.empty()) {
        return filled(_("%s is not a GPIO chip (%s)"), chip.path, chip.wrong_kind);
    }
    switch (chip.error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        // TRANSLATORS: the system's reason, then the chips there are.
        return filled(_("no such GPIO chip (%s); %s"), errno_text(chip.error), detected_chips());
    case EACCES:
    case EPERM:
        return permission_advice(chip.path, kUsualGroup);
    case ENOTTY:
    case EINVAL:
        return filled(_("%s is not a GPIO chip (%s)"), chip.path, errno_text(chip.error));
    default:
        return filled(_("cannot open %s: %s"), chip.path, errno_text(chip.error));
    }
}

} // namespace

std::vector<GpioChip> gpio_chips() {
    std::vector<GpioChip> chips;
    for (const GpioChipEntry& chip : survey_chips()) {
        if (inspected(chip)) {
            chips.push_back({chip.path, chip.info.name, chip.info.label, chip.info.lines, {}});
        } else {
            chips.push_back({chip.path, {}, {}, 0, reason(chip)});
        }
    }
    return chips;
}

GpioChipEntry find_gpio_chip(const std::string& wanted, std::string& failure) {
    unsigned number = 0;
    const bool by_name = wanted.starts_with(kChipPrefix) &&
                         parse_count(std::string_view(wanted).substr(kChipPrefix.size()), number);
    if (by_name || wanted.find('/') != std::string::npos) {
        GpioChipEntry chip = open_chip(by_name ? std::string(kChipFolder) + "/" + wanted : wanted);
        if (!chip.fd.valid()) {
            failure = refusal(chip);
        }
        return chip;
    }
    std::vector<GpioChipEntry> survey = survey_chips();
    const auto labelled = [&](const GpioChipEntry& chip) {
        return inspected(chip) && wanted == chip.info.label;
    };
    const auto matches = std::count_if(survey.begin(), survey.end(), labelled);
    const std::string uninspected = uninspected_list(survey);
    // Two adapters of one kind carry one label, and their numbers follow the order in which
    // they were found: taking the first would drive lines of a board nobody chose. A chip
    // that could not be inspected may carry the label as well, so a single match among the
    // others proves nothing either.
    if (matches == 1 && uninspected.empty()) {
        return std::move(*std::find_if(survey.begin(), survey.end(), labelled));
    }
    std::string list;
    for (const GpioChipEntry& chip : survey) {
        if (labelled(chip)) {
            append_listed(list, describe(chip.info));
        }
    }
    if (matches > 1) {
        failure = filled(_("%s labels more than one GPIO chip (%s): name it by its path or its "
                           "gpiochipN name"),
                         quoted(wanted), list);
    } else if (matches == 1) {
        // TRANSLATORS: the label, the chip that carries it, the chips that could not be
        // inspected, then the chip's name.
        failure = filled(_("%s labels %s, but %s could not be inspected and may carry it too: "
                           "name the chip by its path (/dev/%s)"),
                         quoted(wanted), list, uninspected,
                         std::find_if(survey.begin(), survey.end(), labelled)->info.name);
    } else {
        failure = filled(_("no GPIO chip is named or labelled %s; %s"), quoted(wanted),
                         detected_chips(survey));
    }
    return {};
}

OfferedPorts offered_gpio_chips() {
    OfferedPorts offered{_("GPIO chips (give the three lines)"), {}, {}};
    for (const GpioChip& chip : gpio_chips()) {
        if (!chip.error.empty()) {
            offered.ports.push_back({chip.path, chip.error});
        } else {
            offered.ports.push_back(
                {"gpio:" + chip.name + ",scl=LINE,sda=LINE,sdain=LINE",
                 // TRANSLATORS: a GPIO chip's label and its number of lines.
                 filled(_n("%s, %s line", "%s, %s lines", chip.lines), chip.label, chip.lines)});
        }
    }
    return offered;
}

} // namespace q7352
