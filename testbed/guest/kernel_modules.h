// SPDX-License-Identifier: GPL-2.0-or-later
// What the guest's I²C and USB programs share: loading a driver from the guest kernel's
// package, the drivers of the CH341A's stand-in, and finding an adapter by its name as the
// guest found it.
#pragma once

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace q7352::testing {

// The USB stack, dummy_hcd's device controllers (two, at full speed, as a CH341A runs) with
// their host controllers, and the gadget's configfs and FunctionFS, in the order in which
// they need each other, with their arguments.
inline constexpr std::pair<const char*, const char*> kUsbGadgetModules[] = {
    {"usb-common", ""}, {"usbcore", ""},
    {"udc-core", ""},   {"dummy_hcd", "num=2 is_high_speed=0"},
    {"configfs", ""},   {"libcomposite", ""},
    {"usb_f_fs", ""},
};

// Loads module (its file name without ".ko") from modules with the given arguments, as
// modprobe would; a driver that is loaded already stays as it is. The reason, when it
// cannot be loaded; none when it is.
inline std::optional<std::string> load_module(const std::string& modules, const std::string& module,
                                              const std::string& arguments = "") {
    const std::string path = modules + "/" + module + ".ko";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return path + ": " + std::strerror(errno);
    }
    const bool loaded =
        ::syscall(SYS_finit_module, fd, arguments.c_str(), 0) == 0 || errno == EEXIST;
    const int error = errno;
    ::close(fd);
    if (!loaded) {
        return "cannot load " + module + ": " + std::strerror(error);
    }
    return std::nullopt;
}

// The number of the adapter whose name begins with name.
inline std::optional<unsigned> adapter_named(const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/sys/bus/i2c/devices")) {
        const std::string title = entry.path().filename().string();
        std::string found;
        if (title.starts_with("i2c-") &&
            std::getline(std::ifstream(entry.path() / "name"), found) && found.starts_with(name)) {
            return static_cast<unsigned>(std::stoul(title.substr(4)));
        }
    }
    return std::nullopt;
}

} // namespace q7352::testing
