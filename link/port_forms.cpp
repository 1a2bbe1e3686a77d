// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/port_forms.h"

#include "base/message_text.h"
#include "link/setting_text.h"

#include <array>
#include <filesystem>

namespace q7352 {

namespace {

constexpr std::array kForms = {&kPpdevForm, &kDirectIoForm, &kGpioForm,
                               &kI2cForm,   &kCh341Form,    &kSimForm};

// A kind's form up to its first optional part: what every setting of it holds.
std::string_view short_form(const PortForm& form) {
    return form.usage.substr(0, form.usage.find('['));
}

// The forms of every kind joined as a sentence lists them: "A, B, C or D".
template <typename Part> std::string listed(Part part) {
    std::string text;
    for (std::size_t k = 0; k < kForms.size(); ++k) {
        if (k + 1 == kForms.size()) {
            // TRANSLATORS: between the last two items of a list, "A, B, C or D".
            text += _(" or ");
            text += part(*kForms[k]);
        } else {
            append_listed(text, part(*kForms[k]));
        }
    }
    return text;
}

// The setting with each of its paths, as its kind names them, replaced by what change
// makes of it; a setting of no kind, or of a kind without paths, as it is.
template <typename Change> std::string with_paths(std::string_view setting, Change change) {
    const PortForm* form = form_of(setting);
    if (form == nullptr ||
        (form->path_argument == PathArgument::Never && form->path_option.empty())) {
        return std::string(setting);
    }
    const SettingFields fields = split_setting(setting.substr(form->prefix.size()));
    const bool argument_is_path = form->path_argument == PathArgument::Always ||
                                  (form->path_argument == PathArgument::WithSlash &&
                                   fields.argument.find('/') != std::string_view::npos);
    std::string result =
        std::string(form->prefix) +
        (argument_is_path ? change(fields.argument) : std::string(fields.argument));
    for (const SettingOption& option : fields.options) {
        result += ",";
        result += option.key == form->path_option && option.value
                      ? std::string(option.key) + "=" + change(*option.value)
                      : std::string(option.text);
    }
    return result;
}

} // namespace

std::span<const PortForm* const> port_forms() {
    return kForms;
}

const PortForm* form_of(std::string_view setting) {
    for (const PortForm* form : kForms) {
        if (setting.starts_with(form->prefix)) {
            return form;
        }
    }
    return nullptr;
}

bool goes_through_allowio(std::string_view setting) {
    const PortForm* form = form_of(effective_port_setting(setting));
    return form != nullptr && form->through_allowio;
}

std::string kind_names() {
    return listed(short_form);
}

std::string kind_usages() {
    // TRANSLATORS: the place is a list of settings, "ppdev:DEVICE, io:0xBASE … or sim:FILE".
    return filled(_("use %s"), listed([](const PortForm& form) { return form.usage; }));
}

std::string port_error(std::string_view setting, std::string_view reason) {
    return filled(_("port %s: %s"), setting, reason);
}

std::string malformed_setting(std::string_view reason, const PortForm& form) {
    return filled(_("malformed setting: %s; use %s"), reason, form.usage);
}

std::string absolute_setting(std::string_view setting) {
    namespace fs = std::filesystem;
    return with_paths(setting, [](std::string_view path) {
        return path.empty() ? std::string()
                            : fs::absolute(fs::path(path)).lexically_normal().string();
    });
}

bool has_relative_path(std::string_view setting) {
    bool relative = false;
    with_paths(setting, [&](std::string_view path) {
        relative = relative || (!path.empty() && !std::filesystem::path(path).is_absolute());
        return std::string(path);
    });
    return relative;
}

} // namespace q7352
