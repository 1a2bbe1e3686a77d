// SPDX-License-Identifier: GPL-2.0-or-later
// The toolkit's texts and the image code's UTF-16 strings hold the same code units; these
// carry one into the other without a conversion. A path's bytes need not be valid text:
// paths stay bytes, and only what is shown becomes text.
#pragma once

#include <QFile>
#include <QString>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace q7352 {

// A view of the text's code units, valid while the text lives unchanged.
inline std::u16string_view utf16(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

inline QString qstring(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The path as the operator reads it; a byte that is no valid text shows as U+FFFD.
inline QString displaypath(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// A port setting as the operator reads it: its paths, like any path, need not be valid text.
inline QString settingtext(const std::string& setting) {
    return QFile::decodeName(QByteArray::fromStdString(setting));
}

// The file dialogs take a folder only as a text: the nearest folder, path itself or one
// that holds it, whose text names it byte for byte. Empty when even the root has none.
inline QString textfolder(const std::filesystem::path& path) {
    for (std::filesystem::path folder = path; !folder.empty(); folder = folder.parent_path()) {
        const QString text = displaypath(folder);
        if (QFile::encodeName(text).toStdString() == folder.native()) {
            return text;
        }
        if (folder == folder.parent_path()) {
            break;
        }
    }
    return {};
}

} // namespace q7352
