// SPDX-License-Identifier: GPL-2.0-or-later
// What the tools take on their command line: nothing, or a request for their help or their
// version, answered before any port is opened or file read or written (and an option of a
// tool's own, which the tool looks at first). The window and allowio start them without
// arguments.
#pragma once

#include "base/message_text.h"
#include "tools/exit_status.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace q7352 {

// None for a run without arguments, which goes on to its work. Otherwise the status to end
// with, once the help (--help, -h) or the version (--version) is printed, or for anything
// else one usage line on stderr. The help is said in the reader's language.
inline std::optional<int> answer_arguments(int argc, char** argv, const char* name,
                                           const char* help,
                                           const char* usage = "[--help | --version]") {
    if (argc <= 1) {
        return std::nullopt;
    }
    const std::string_view word = argv[1];
    const std::string usage_line = std::string(name) + " " + usage;
    if (argc == 2 && (word == "--help" || word == "-h")) {
        std::fputs((filled(_("Usage: %s\n"), usage_line) + _(help)).c_str(), stdout);
        return kAnswered;
    }
    if (argc == 2 && word == "--version") {
        std::printf("%s %s\n", name, Q7352_VERSION);
        return kAnswered;
    }
    const auto extra = static_cast<unsigned long>(argc - 1);
    tell(name, argc == 2
                   ? filled(_("unknown argument %s; usage: %s"), q7352::quoted(word), usage_line)
                   : filled(_n("%s argument, one at most; usage: %s",
                               "%s arguments, one at most; usage: %s", extra),
                            extra, usage_line));
    return kBadUsage;
}

} // namespace q7352
