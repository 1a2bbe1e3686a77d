// SPDX-License-Identifier: GPL-2.0-or-later
#include "panel/contact_lines.h"

#include "image/image_file.h"
#include "panel/supplier.h"

#include <QCoreApplication>
#include <QStringDecoder>
#include <array>
#include <optional>

namespace q7352 {
namespace {

// The lines of file; none, with the reason in refused when the file is there, when it is
// not to be taken.
std::optional<QStringList> read_contact_file(const std::filesystem::path& file,
                                             QStringList& refused) {
    const QString name = QString::fromStdString(file.string());
    std::array<std::uint8_t, kLongestContactFile + 1> text{};
    const ReadResult read = read_image_file(file, text);
    if (read.error == std::errc::no_such_file_or_directory) {
        return std::nullopt;
    }
    const auto refuse = [&](const QString& why) {
        refused << QStringLiteral("the contact lines in %1 are not shown: %2").arg(name, why);
        return std::nullopt;
    };
    if (read.error) {
        return refuse(QString::fromStdString(read.error.message()));
    }
    if (read.count > kLongestContactFile) {
        return refuse(QStringLiteral("longer than %1 bytes").arg(kLongestContactFile));
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(QByteArrayView(reinterpret_cast<const char*>(text.data()),
                                                       static_cast<qsizetype>(read.count)));
    if (utf8.hasError()) {
        return refuse(QStringLiteral("not UTF-8 text"));
    }
    if (decoded.trimmed().isEmpty()) {
        return std::nullopt; // gives no lines: the next file's, or the placeholders, stand
    }
    QStringList lines = decoded.split(u'\n').mid(0, kContactLineCount);
    for (QString& line : lines) {
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
    }
    while (lines.size() < kContactLineCount) {
        lines << QString();
    }
    return lines;
}

} // namespace

// The package keeps its programs in lib/q7352 and its data in share/q7352 under one prefix,
// where the launcher finds them too: the default is found from the program's own place.
ContactFiles installed_contact_files() {
    const std::filesystem::path programs(QCoreApplication::applicationDirPath().toStdString());
    return {"/etc/q7352/contact", programs / "../../share/q7352/contact"};
}

ContactLines contact_lines(const ContactFiles& files) {
    ContactLines contact;
    for (const std::filesystem::path* file : {&files.distributor, &files.package}) {
        if (std::optional<QStringList> lines = read_contact_file(*file, contact.refused)) {
            contact.lines = std::move(*lines);
            return contact;
        }
    }
    for (const char* line : supplier::kContactLines) {
        contact.lines << QCoreApplication::translate("q7352::q7352form", line);
    }
    return contact;
}

} // namespace q7352
