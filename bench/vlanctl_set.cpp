// vlanctl set on the simulated switch, from the start of the program to its end after the
// check: the read, the write, the wait for the last write cycle and the read-back. Prints
// the median of several sets, each changing one row, to set beside panel_set's time from
// the click to the confirmation.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kSets = 15;

// The factory image: the signature, the flag off, every port in every VLAN.
void seed(const fs::path& file) {
    std::array<char, 128> image{};
    image[0] = 0x55;
    image[1] = static_cast<char>(0x99);
    for (int at = 13; at <= 20; ++at) {
        image[at] = static_cast<char>(0xFF);
    }
    std::ofstream(file, std::ios::binary).write(image.data(), image.size());
}

int run(const std::string& word) {
    std::string program = VLANCTL;
    std::string command = "set";
    std::string argument = word;
    char* argv[] = {program.data(), command.data(), argument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int main() {
    std::string scratch = (fs::temp_directory_path() / "q7352-vlanctl-XXXXXX").string();
    if (::mkdtemp(scratch.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = scratch;
    seed(folder / "switch.bin");
    ::setenv("Q7352_PORT", ("sim:" + (folder / "switch.bin").string()).c_str(), 1);

    std::vector<double> took;
    int status = 0;
    for (int k = 0; k < kSets && status == 0; ++k) {
        const auto began = std::chrono::steady_clock::now();
        if (run(k % 2 == 0 ? "PORT_2=1-4" : "PORT_2=all") != 0) {
            std::fprintf(stderr, "set %d did not end checked\n", k + 1);
            status = 1;
        }
        took.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                .count());
    }
    fs::remove_all(folder);
    if (status != 0) {
        return status;
    }
    std::sort(took.begin(), took.end());
    std::printf("vlanctl set, start to checked: %.1f ms median, %.1f to %.1f ms over %d sets\n",
                took[took.size() / 2], took.front(), took.back(), kSets);
    return 0;
}
