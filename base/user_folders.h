// SPDX-License-Identifier: GPL-2.0-or-later
// The folders that the XDG base-directory rules give a user's files of one kind.
#pragma once

#include <filesystem>

namespace q7352 {

// variable's value (XDG_CONFIG_HOME, XDG_STATE_HOME …) when it is an absolute path, else
// below_home under $HOME (/ when HOME is unset or empty): a relative value is no folder of
// the rules, and the programs run in folders of their own, where it would lead elsewhere.
std::filesystem::path xdg_folder(const char* variable, const std::filesystem::path& below_home);

} // namespace q7352
