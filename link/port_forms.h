// SPDX-License-Identifier: GPL-2.0-or-later
// How a port setting is written, one row for each kind of port: what a setting of the kind
// begins with, its whole form, whether the tools are started through allowio for it and
// which of its parts are files. Only text, nothing that opens a port: allowio, which holds
// a privilege, decides from these rows and links no backend. link/port_kinds.h adds each
// backend's opener to its row.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace q7352 {

// Which settings of a kind name a file by their argument.
enum class PathArgument {
    Never,
    Always,    // a device's or a simulated switch's file
    WithSlash, // a path holds a '/'; an adapter's or a chip's name or number holds none
};

struct PortForm {
    std::string_view prefix; // "ppdev:"
    std::string_view usage;  // the whole form, as messages and help show it
    // The tools are started through allowio, which grants the port, and get the argument
    // as allowio's port address.
    bool through_allowio = false;
    // The argument, as path_argument says, and the value of the option named here are
    // files: a setting handed to tools that run in another folder gets them made absolute.
    PathArgument path_argument = PathArgument::Never;
    std::string_view path_option = {};
};

inline constexpr PortForm kPpdevForm{
    .prefix = "ppdev:", .usage = "ppdev:DEVICE", .path_argument = PathArgument::Always};
inline constexpr PortForm kDirectIoForm{
    .prefix = "io:", .usage = "io:0xBASE", .through_allowio = true};
inline constexpr PortForm kGpioForm{.prefix = "gpio:",
                                    .usage = "gpio:CHIP,scl=LINE,sda=LINE,sdain=LINE",
                                    .path_argument = PathArgument::WithSlash};
inline constexpr PortForm kI2cForm{.prefix = "i2c:",
                                   .usage = "i2c:ADAPTER[,addr=0xNN][,force]",
                                   .path_argument = PathArgument::WithSlash};
inline constexpr PortForm kCh341Form{.prefix = "ch341:",
                                     .usage = "ch341:[DEVICE][,addr=0xNN][,speed=20|100|400]"};
inline constexpr PortForm kSimForm{.prefix = "sim:",
                                   .usage = "sim:FILE[,option...]",
                                   .path_argument = PathArgument::Always,
                                   .path_option = "trace"};

// The port of an empty setting: the first parallel port, through ppdev.
inline constexpr std::string_view kDefaultPortSetting = "ppdev:/dev/parport0";

// The setting that an empty one stands for.
inline std::string_view effective_port_setting(std::string_view setting) {
    return setting.empty() ? kDefaultPortSetting : setting;
}

// Every form, in the order that lists and help texts give them: the default kind first, the
// simulated switch last, as it stands for no device.
std::span<const PortForm* const> port_forms();

// The form that setting begins with; none when it begins with no kind's prefix.
const PortForm* form_of(std::string_view setting);

// Whether the tools are started through allowio for the setting, an empty one being the
// default port's.
bool goes_through_allowio(std::string_view setting);

// "ppdev:DEVICE, io:0xBASE, … or sim:FILE": the short form of every kind, for help texts.
std::string kind_names();

// "use ppdev:DEVICE, …": every kind's whole form, for the message about an unknown kind.
std::string kind_usages();

// "port SETTING: REASON": why the port of a setting does not open, as every opener says it.
std::string port_error(std::string_view setting, std::string_view reason);

// "malformed setting: REASON; use FORM": a setting of the kind that cannot be read.
std::string malformed_setting(std::string_view reason, const PortForm& form);

// The setting with the paths of its kind made absolute against the current folder, the one
// it was given in; any other setting as it is.
std::string absolute_setting(std::string_view setting);

// Whether the setting names a file by a relative path, which leads elsewhere in another
// folder.
bool has_relative_path(std::string_view setting);

} // namespace q7352
