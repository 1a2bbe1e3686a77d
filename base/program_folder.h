// SPDX-License-Identifier: GPL-2.0-or-later
// The folder of the running program's own file, links resolved: the tools, and in the build
// tree the message catalogues, lie beside it.
#pragma once

#include <filesystem>
#include <system_error>

namespace q7352 {

// Empty, with the error set, when /proc/self/exe cannot be read (no /proc mounted).
std::filesystem::path program_folder(std::error_code& error);

} // namespace q7352
