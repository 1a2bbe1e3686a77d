#include "link/port_kinds.h"

#include "link/setting_text.h"

#include <array>
#include <filesystem>

namespace q7352 {

namespace {

// The default kind first; the simulated switch last, as it stands for no device.
constexpr std::array kKinds = {&kPpdevKind, &kDirectIoKind, &kGpioKind,
                               &kI2cKind,   &kCh341Kind,    &kSimKind};

// A kind's form up to its first optional part: what every setting of it holds.
std::string_view short_form(const PortKind& kind) {
    return kind.usage.substr(0, kind.usage.find('['));
}

// The forms of every kind joined as a sentence lists them: ", " between, " or " last.
template <typename Form> std::string listed(Form form) {
    std::string text;
    for (std::size_t k = 0; k < kKinds.size(); ++k) {
        text += (k == 0                   ? ""
                 : k + 1 == kKinds.size() ? " or "
                                          : ", ") +
                std::string(form(*kKinds[k]));
    }
    return text;
}

// The setting with each of its paths, as its kind names them, replaced by what change
// makes of it; a setting of no kind, or of a kind without paths, as it is.
template <typename Change> std::string with_paths(std::string_view setting, Change change) {
    const PortKind* kind = kind_of(setting);
    if (kind == nullptr ||
        (kind->path_argument == PathArgument::Never && kind->path_option.empty())) {
        return std::string(setting);
    }
    const SettingFields fields = split_setting(setting.substr(kind->prefix.size()));
    const bool argument_is_path =
        kind->path_argument == PathArgument::Always ||
        (kind->path_argument == PathArgument::WithSlash &&
         fields.argument.find('/') != std::string_view::npos);
    std::string result = std::string(kind->prefix) +
                         (argument_is_path ? change(fields.argument) : std::string(fields.argument));
    for (const SettingOption& option : fields.options) {
        result += ",";
        result += option.key == kind->path_option && option.value
                      ? std::string(option.key) + "=" + change(*option.value)
                      : std::string(option.text);
    }
    return result;
}

} // namespace

std::span<const PortKind* const> port_kinds() {
    return kKinds;
}

const PortKind* kind_of(std::string_view setting) {
    for (const PortKind* kind : kKinds) {
        if (setting.starts_with(kind->prefix)) {
            return kind;
        }
    }
    return nullptr;
}

std::string kind_names() {
    return listed(short_form);
}

std::string kind_usages() {
    return "use " + listed([](const PortKind& kind) { return kind.usage; });
}

std::string offered_ports() {
    std::string text;
    for (const PortKind* kind : kKinds) {
        if (kind->offered != nullptr) {
            text += kind->offered();
        }
    }
    return text;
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
