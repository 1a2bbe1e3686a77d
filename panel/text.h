// The toolkit's texts and the image code's UTF-16 strings hold the same code units; these
// carry one into the other without a conversion.
#pragma once

#include <QString>
#include <cstddef>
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

} // namespace q7352
