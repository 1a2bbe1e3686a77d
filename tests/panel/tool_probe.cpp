// SPDX-License-Identifier: GPL-2.0-or-later
// Stands in for a tool, or for allowio. Each run appends its arguments as one line to
// "runs.txt" in the folder it runs in, writes that folder and its arguments, one a line,
// to "probe.txt", and its Q7352_PORT to "port.txt". While a file "hold" is there (at most a
// minute) it waits, then leaves "done" behind. Last, when its first argument names a file in
// the folder, it becomes that program, with the arguments after the second, as allowio does.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    {
        std::ofstream runs("runs.txt", std::ios::app);
        std::ofstream probe("probe.txt");
        probe << fs::current_path().string() << '\n';
        for (int i = 1; i < argc; ++i) {
            runs << (i > 1 ? " " : "") << argv[i];
            probe << argv[i] << '\n';
        }
        runs << '\n';
        const char* port = std::getenv("Q7352_PORT");
        std::ofstream("port.txt") << (port != nullptr ? port : "(unset)") << '\n';
    }
    for (int i = 0; i < 6000 && fs::exists("hold"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ofstream("done") << "done\n";
    if (argc > 1 && fs::is_regular_file(argv[1])) {
        const std::string program = std::string("./") + argv[1];
        // As allowio starts it, with the arguments after the port.
        std::vector<char*> tool_argv{argv[1]};
        for (int i = 3; i < argc; ++i) {
            tool_argv.push_back(argv[i]);
        }
        tool_argv.push_back(nullptr);
        ::execv(program.c_str(), tool_argv.data());
        return 127;
    }
    return 0;
}
