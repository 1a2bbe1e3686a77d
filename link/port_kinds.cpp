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

std::string absolute(std::string_view path) {
    namespace fs = std::filesystem;
    return path.empty() ? std::string() : fs::absolute(fs::path(path)).lexically_normal().string();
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
    const PortKind* kind = kind_of(setting);
    if (kind == nullptr || (!kind->path_argument && kind->path_option.empty())) {
        return std::string(setting);
    }
    const SettingFields fields = split_setting(setting.substr(kind->prefix.size()));
    std::string result =
        std::string(kind->prefix) +
        (kind->path_argument ? absolute(fields.argument) : std::string(fields.argument));
    for (const SettingOption& option : fields.options) {
        result += ",";
        result += option.key == kind->path_option && option.value
                      ? std::string(option.key) + "=" + absolute(*option.value)
                      : std::string(option.text);
    }
    return result;
}

} // namespace q7352
