// SPDX-License-Identifier: GPL-2.0-or-later
// Starting a tool: posix_spawn's attributes and file actions, released on every path out
// (the tool starts with no signal blocked, whatever the starting thread blocks), and what a
// failed start means, the same for allowio, the window and vlanctl.
#pragma once

#include <cerrno>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>

namespace q7352 {

struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;

    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Whether a start in folder that failed with error found program there, an ordinary file,
// and so missed what should run it: the interpreter that a script's first line names, or
// the loader of a program built for another system. Such a program is there but is no
// program that can run, as allowio tells it, never a program that is not there.
inline bool present_but_cannot_run(int error, const std::filesystem::path& folder,
                                   const std::filesystem::path& program) {
    struct stat info;
    return error == ENOENT && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           ::stat((folder / program).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace q7352
