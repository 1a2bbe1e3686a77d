// Runs a program as a child process in a folder of the test's choosing and collects
// what it printed and how it ended.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace q7352::testing {

struct Finished {
    int status = -1; // the exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

struct RunOptions {
    std::filesystem::path folder;          // the child's current folder
    std::optional<std::string> q7352_port; // Q7352_PORT for the child; unset when empty
    bool unprivileged = false;             // a root test runs the child as nobody, so modes count
};

Finished run_program(const std::vector<std::string>& argv, const RunOptions& options);

} // namespace q7352::testing
