// Stands in for a tool: writes the folder it runs in and its arguments, one a line, to
// "probe.txt" in that folder. Given "--hold" first, it then waits until a file "go"
// appears there (at most a minute) and leaves "done" behind.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    {
        std::ofstream probe("probe.txt");
        probe << fs::current_path().string() << '\n';
        for (int i = 1; i < argc; ++i) {
            probe << argv[i] << '\n';
        }
    }
    if (argc > 1 && std::string_view(argv[1]) == "--hold") {
        for (int i = 0; i < 6000 && !fs::exists("go"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ofstream("done") << "done\n";
    }
    return 0;
}
