// SPDX-License-Identifier: GPL-2.0-or-later
// A harmless stand-in for a tool started through allowio: it touches no port and only
// reports who it runs as, what capabilities it holds, which port setting, which language
// and which arguments it got.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Uid:") || line.starts_with("Gid:") || line.starts_with("Cap") ||
            line.starts_with("NoNewPrivs:")) {
            std::printf("%s\n", line.c_str());
        }
    }
    const char* setting = std::getenv("Q7352_PORT");
    std::printf("Q7352_PORT:\t%s\n", setting != nullptr ? setting : "(unset)");
    const char* language = std::getenv("Q7352_LANG");
    std::printf("Q7352_LANG:\t%s\n", language != nullptr ? language : "(unset)");
    std::string arguments;
    for (int k = 1; k < argc; ++k) {
        arguments += (k == 1 ? "" : " ") + std::string(argv[k]);
    }
    std::printf("Arguments:\t%s\n", arguments.c_str());
    return 0;
}
