// SPDX-License-Identifier: GPL-2.0-or-later
// The four lines of the contact list, which the one who distributes the program fills in:
// /etc/q7352/contact, else the package's default, else the placeholders of supplier.h in the
// window's language.
#pragma once

#include <QStringList>
#include <cstddef>
#include <filesystem>

namespace q7352 {

inline constexpr qsizetype kContactLineCount = 4;
// The longest contact file that is read: four long lines, and more.
inline constexpr std::size_t kLongestContactFile = 4096;

struct ContactFiles {
    std::filesystem::path distributor; // /etc/q7352/contact
    std::filesystem::path package;     // the package's default, in its data folder
};

// Where the installed program looks: /etc/q7352/contact, and share/q7352/contact beside the
// package's programs. No setting of a user's moves them.
ContactFiles installed_contact_files();

struct ContactLines {
    QStringList lines;   // kContactLineCount of them
    QStringList refused; // a file there that is not taken: one line each, naming it and why
};

// The first four lines of the first of the files that is there and holds UTF-8 text, not
// only blanks (a shorter file leaves the lines after its own empty), else the
// placeholders, translated.
// Only an ordinary file of at most kLongestContactFile bytes is taken, as the remembered
// port is: a FIFO there would hold the window up, a link to a device read on forever.
ContactLines contact_lines(const ContactFiles& files = installed_contact_files());

} // namespace q7352
