/*
 * Forks a child that sends its output to two files, enters the folder, sets its environment and
 * user, and execs the program. The parent waits for its end before reading and removing the files.
 * Runs sharing a parent folder share both file names, so they must not overlap.
 */
#include "run_program.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace q7352::testing {

namespace {

constexpr uid_t kNobody = 65534;

std::string slurp_and_remove(const std::filesystem::path& path) {
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove(path);
    return text;
}

} // namespace

Finished run_program(const std::vector<std::string>& argv, const RunOptions& options) {
    // The captured output goes beside the child's folder, not into it.
    const auto out_path = options.folder.parent_path() / ".stdout";
    const auto err_path = options.folder.parent_path() / ".stderr";
    // execv does not search PATH, so argv[0] must be a path.
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        // Opened before chdir, so a relative path means the same file here as in the parent.
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
            ::chdir(options.folder.c_str()) != 0) {
            ::_exit(127);
        }
        if (options.q7352_port) {
            ::setenv("Q7352_PORT", options.q7352_port->c_str(), 1);
        } else {
            ::unsetenv("Q7352_PORT");
        }
        // setuid comes last, since the groups can't be changed once root is given up.
        if (options.unprivileged && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(126);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    Finished finished;
    int wait_status = 0;
    // A failed fork or a fatal signal leaves -1; a failed setup arrives as 126 or 127.
    if (child > 0 && ::waitpid(child, &wait_status, 0) == child && WIFEXITED(wait_status)) {
        finished.status = WEXITSTATUS(wait_status);
    }
    finished.out = slurp_and_remove(out_path);
    finished.err = slurp_and_remove(err_path);
    return finished;
}

} // namespace q7352::testing
