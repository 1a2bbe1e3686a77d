#include "cli/port_choice.h"

#include "allowio/parallel_ports.h"
#include "base/files.h"
#include "base/message_text.h"
#include "cli/outcome.h"
#include "image/image_file.h"
#include "link/eeprom_bus.h"
#include "link/io_port.h"
#include "link/port.h"
#include "link/port_kinds.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace q7352::cli {

namespace fs = std::filesystem;

namespace {

// The longest remembered file that is read: a setting with a long path in it, and more.
constexpr std::size_t kLongestRemembered = 8192;

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// The first line of the remembered file; none when there is no such file or it is empty.
// Only an ordinary file is read, and only up to a bound: a FIFO there would hang every
// command, a link to /dev/zero read until memory runs out. A file that cannot be reached,
// in a folder that may not be searched say, is told as one that cannot be read, never
// taken for no file. A relative path in it is refused: the tools run in a folder of their
// own, where it would lead elsewhere.
std::optional<std::string> remembered() {
    const fs::path file = remembered_port_file();
    const auto refuse = [&](const std::string& why) {
        return Failure(kBadFile, "cannot read the remembered port in " + file.string() + ": " +
                                     why + "; remember one with vlanctl port SETTING");
    };
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw refuse(errno_text(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw refuse("not an ordinary file");
    }
    std::array<std::uint8_t, kLongestRemembered + 1> text{};
    const ReadResult read = read_image_file(file, text);
    if (read.error) {
        throw refuse(read.error.message());
    }
    if (read.count > kLongestRemembered) {
        throw refuse("longer than " + std::to_string(kLongestRemembered) +
                     " bytes, more than a setting");
    }
    const std::string_view content(reinterpret_cast<const char*>(text.data()), read.count);
    const std::string line(content.substr(0, content.find('\n')));
    if (line.empty()) {
        return std::nullopt;
    }
    if (has_relative_path(line)) {
        throw Failure(kBadFile, "the remembered port " + line + " in " + file.string() +
                                    " names a relative path, which the tools would not find; "
                                    "remember it again with vlanctl port SETTING");
    }
    return line;
}

// The commands start the tools of a direct-I/O setting through allowio, which grants the
// port: the setting is checked by allowio's rule, the ports of a parallel port, on a
// machine that has direct port I/O at all. Nothing is granted here.
void check_direct_io(const std::string& setting) {
    if (const std::string missing = direct_io_missing(); !missing.empty()) {
        throw Failure(kUnusable, "port " + setting + ": " + missing + "; nothing remembered");
    }
    std::uint16_t base = 0;
    if (!parse_io_base(std::string_view(setting).substr(kDirectIoKind.prefix.size()), base)) {
        throw Failure(kUnusable, "port " + setting +
                                     ": the base address must be hexadecimal, "
                                     "such as io:0x378; nothing remembered");
    }
    std::ifstream in("/proc/ioports");
    const std::string listing{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<unsigned long> bases =
        allowio::grantable_bases(allowio::parallel_port_ranges(listing));
    if (std::find(bases.begin(), bases.end(), base) == bases.end()) {
        std::string named;
        for (const unsigned long grantable : bases) {
            char text[32];
            std::snprintf(text, sizeof text, "%sio:0x%lx", named.empty() ? "" : ", ", grantable);
            named += text;
        }
        throw Failure(kUnusable, "port " + setting +
                                     ": allowio grants only a parallel port's "
                                     "ports, here " +
                                     named + "; nothing remembered");
    }
}

} // namespace

fs::path remembered_port_file() {
    const char* config = environment("XDG_CONFIG_HOME");
    fs::path home;
    if (config != nullptr && fs::path(config).is_absolute()) {
        home = config;
    } else {
        const char* user_home = environment("HOME");
        home = fs::path(user_home != nullptr ? user_home : "/") / ".config";
    }
    return home / "q7352" / "port";
}

PortChoice choose_port(const std::optional<std::string>& option) {
    if (option) {
        return {absolute_setting(*option), "--port"};
    }
    if (const char* setting = environment("Q7352_PORT")) {
        return {absolute_setting(setting), "Q7352_PORT"};
    }
    if (const auto setting = remembered()) {
        return {*setting, "remembered in " + remembered_port_file().string()};
    }
    return {std::string(kDefaultPortSetting), "the default"};
}

KeptPort remember_port(const std::string& given) {
    KeptPort kept{absolute_setting(given), "opens"};
    const std::string& setting = kept.setting;
    if (setting.empty() || setting.find('\n') != std::string::npos) {
        throw Failure(kBadCommandLine,
                      "port: give one setting, " + kind_names() + "; nothing remembered");
    }
    if (const PortKind* kind = kind_of(setting); kind != nullptr && kind->through_allowio) {
        check_direct_io(setting);
        kept.how = "is a parallel port that allowio grants (the tools are started through it)";
    } else if (const OpenedBus opened = open_bus(setting); !opened.bus) {
        throw Failure(kUnusable, opened.error + "; nothing remembered (vlanctl port --list "
                                                "shows the ports of this machine)");
    } // let go at once
    const fs::path file = remembered_port_file();
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (!error) {
        const std::string line = setting + '\n';
        error = replace_file(file, std::as_bytes(std::span(line)), {});
    }
    if (error) {
        throw Failure(kBadFile, "cannot keep the port in " + file.string() + ": " +
                                    error.message() + "; nothing remembered");
    }
    return kept;
}

} // namespace q7352::cli
