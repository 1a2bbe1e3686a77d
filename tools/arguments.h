// SPDX-License-Identifier: GPL-2.0-or-later
// What the tools take on their command line: nothing, or a request for their help or their
// version, answered before any port is opened or file read or written (and an option of a
// tool's own, which the tool looks at first). The window and allowio start them without
// arguments.
#pragma once

#include "tools/exit_status.h"

#include <cstdio>
#include <optional>
#include <string_view>

namespace q7352 {

// None for a run without arguments, which goes on to its work. Otherwise the status to end
// with, once the help (--help, -h) or the version (--version) is printed, or for anything
// else one usage line on stderr.
inline std::optional<int> answer_arguments(int argc, char** argv, const char* name,
                                           const char* help,
                                           const char* usage = "[--help | --version]") {
    if (argc <= 1) {
        return std::nullopt;
    }
    const std::string_view word = argv[1];
    if (argc == 2 && (word == "--help" || word == "-h")) {
        std::printf("Usage: %s %s\n%s", name, usage, help);
        return kAnswered;
    }
    if (argc == 2 && word == "--version") {
        std::printf("%s %s\n", name, Q7352_VERSION);
        return kAnswered;
    }
    if (argc == 2) {
        std::fprintf(stderr, "%s: unknown argument '%s'; usage: %s %s\n", name, argv[1], name,
                     usage);
    } else {
        std::fprintf(stderr, "%s: %d arguments, one at most; usage: %s %s\n", name, argc - 1, name,
                     usage);
    }
    return kBadUsage;
}

} // namespace q7352
