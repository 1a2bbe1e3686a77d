// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/remembered_port.h"

#include "base/message_text.h"
#include "base/user_folders.h"
#include "image/image_file.h"
#include "link/port_forms.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace q7352 {

namespace fs = std::filesystem;

namespace {

// The longest remembered file that is read: a setting with a long path in it, and more.
constexpr std::size_t kLongestRemembered = 8192;

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// The line without the blanks, tabs and carriage return around it, which an editor or a
// file from another system leaves there and no setting ends with.
std::string_view trimmed(std::string_view line) {
    constexpr std::string_view kBlanks = " \t\r\v\f";
    const auto first = line.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
}

} // namespace

fs::path remembered_port_file() {
    return xdg_folder("XDG_CONFIG_HOME", ".config") / "q7352" / "port";
}

// Only an ordinary file is read, as every image file is, and only up to a bound: a FIFO
// there would hang every run, a link to /dev/zero read until memory runs out. A file that cannot be
// reached, in a folder that may not be searched say, is told as one that cannot be read, never
// taken for no file, and a file whose first line holds no setting is told too, never taken
// for the default. A relative path in it is refused: the tools run in a folder of their own,
// where it would lead elsewhere.
RememberedPort remembered_port() {
    const fs::path file = remembered_port_file();
    const auto refused = [&](const std::string& why) {
        return RememberedPort{std::nullopt, filled(_("cannot read the remembered port in %s: %s"),
                                                   file.string(), why)};
    };
    std::array<std::uint8_t, kLongestRemembered + 1> text{};
    const ReadResult read = read_image_file(file, text);
    if (read.error == std::errc::no_such_file_or_directory) {
        return {};
    }
    if (read.error) {
        return refused(read.error.message());
    }
    if (read.count > kLongestRemembered) {
        return refused(filled(_("longer than %s bytes, more than a setting"), kLongestRemembered));
    }
    const std::string_view content(reinterpret_cast<const char*>(text.data()), read.count);
    const std::string line(trimmed(content.substr(0, content.find('\n'))));
    if (line.empty()) {
        return refused(_("its first line is empty, where the setting belongs"));
    }
    if (has_relative_path(line)) {
        return {std::nullopt,
                filled(_("the remembered port %s in %s names a relative path, which the tools "
                         "would not find"),
                       line, file.string())};
    }
    return {line, {}};
}

ChosenPort chosen_port() {
    if (const char* setting = environment("Q7352_PORT")) {
        return {setting, PortSource::Environment, "Q7352_PORT", {}};
    }
    RememberedPort remembered = remembered_port();
    if (!remembered.error.empty()) {
        return {{}, PortSource::Default, {}, std::move(remembered.error)};
    }
    if (remembered.setting) {
        return {std::move(*remembered.setting),
                PortSource::Remembered,
                // TRANSLATORS: where the port of a run comes from: "remembered in FILE".
                filled(_("remembered in %s"), remembered_port_file().string()),
                {}};
    }
    return {std::string(kDefaultPortSetting), PortSource::Default, _("the default"), {}};
}

} // namespace q7352
