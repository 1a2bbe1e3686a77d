// SPDX-License-Identifier: GPL-2.0-or-later
// The reason that a message gives for a failed file or program operation, in the window's
// language: the common system errors have a text here, Chinese with its translations, any
// other keeps the system's own.
#pragma once

#include <QString>
#include <system_error>

namespace q7352 {

QString reason_text(int error_number);
QString reason_text(const std::error_code& error);

} // namespace q7352
