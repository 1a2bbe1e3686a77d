// SPDX-License-Identifier: GPL-2.0-or-later
// The pieces that the one-line messages are made of, worded alike everywhere, and the
// catalogue that gives them in the reader's language (base/language.h chooses it). Texts are
// English in the source; xgettext collects every _(), N_() and _n() into po/'s template.
#pragma once

#include <concepts>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

namespace q7352 {

// The gettext domain of every program of the project, and its catalogues' file name.
inline constexpr const char* kTextDomain = "q7352";

// The text in the reader's language, English until speak() has chosen another. Given to
// printf, its English is checked against the arguments as a literal would be.
[[gnu::format_arg(1)]] const char* _(const char* english);
// The text for a count: English has a form for one and one for many, Chinese one form.
[[gnu::format_arg(1), gnu::format_arg(2)]] const char* _n(const char* one, const char* many,
                                                          unsigned long count);
// Marks a text for the catalogue where a table holds it; the table's reader says it with _().
constexpr const char* N_(const char* english) {
    return english;
}

// The pattern, a translated text, with its places filled as printf would fill them:
// "%s" takes the next value, "%2$s" the second, so a translation may reorder them (msgfmt
// --check holds every translation to its English's places); "%%" is a percent sign.
std::string fill_texts(std::string_view pattern, std::initializer_list<std::string_view> values);

inline std::string_view as_text(std::string_view text) {
    return text;
}
template <std::integral Number> std::string as_text(Number number) {
    return std::to_string(number);
}

// filled(_("cannot open %s: %s"), path, reason): values are texts or whole numbers.
template <class... Values> std::string filled(std::string_view pattern, const Values&... values) {
    return fill_texts(pattern, {std::string_view(as_text(values))...});
}

// The one line on standard error in which a program tells its reader something, a failure
// most often, its name first, in the reader's language.
inline void tell(std::string_view program, std::string_view text) {
    // TRANSLATORS: a program's name (vlanctl, romdump, romburn, allowio), then what it says.
    std::fputs(filled(_("%s: %s\n"), program, text).c_str(), stderr);
}

// Adds item to a list said in a sentence, "A, B, C", with the separator of the reader's
// language.
void append_listed(std::string& list, std::string_view item);

// What the system says of an errno value: "Permission denied".
inline std::string errno_text(int error) {
    return std::strerror(error);
}

// A name or a word of the user's, set apart in a message: 'fake header'.
inline std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

} // namespace q7352
