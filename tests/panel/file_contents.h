// SPDX-License-Identifier: GPL-2.0-or-later
// What a file the panel or a tool left holds, for comparing with what a test expects.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace q7352::testing {

// The file's bytes; none when it cannot be read.
inline QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The same for a path whose bytes need not be valid text.
inline QByteArray contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    return QByteArray::fromStdString(bytes);
}

// The file's lines as UTF-8 text, empty ones left out.
inline QStringList lines_of(const QString& path) {
    return QString::fromUtf8(contents(path)).split('\n', Qt::SkipEmptyParts);
}

} // namespace q7352::testing
