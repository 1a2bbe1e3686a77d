// SPDX-License-Identifier: GPL-2.0-or-later
// The supplier's details: the four lines of the contact list and the ownership line of the
// welcome page, the source texts of their translations. The contact lines are placeholders,
// shown only when no contact file holds the lines of the one who distributes the program
// (contact_lines.h).
#pragma once

#include <QtGlobal>
#include <array>

namespace q7352::supplier {

inline constexpr const char* kName = "Zelmor";

inline constexpr std::array<const char*, 4> kContactLines = {
    QT_TRANSLATE_NOOP("q7352::q7352form", "Zelmor网络"),
    QT_TRANSLATE_NOOP("q7352::q7352form", "电话：（待供应商填写）"),
    QT_TRANSLATE_NOOP("q7352::q7352form", "传真：（待供应商填写）"),
    QT_TRANSLATE_NOOP("q7352::q7352form", "网址：www.example.com"),
};

inline constexpr const char* kOwnershipLine =
    QT_TRANSLATE_NOOP("q7352::q7352form", "版权所有 © Zelmor网络");

} // namespace q7352::supplier
