// SPDX-License-Identifier: GPL-2.0-or-later
// Where the simulated switch keeps its EEPROM cells between runs: a file of the 128 cells
// in address order. A run holds an exclusive lock for as long as it drives the chip, and
// every store puts a whole new file in place in one step, so a killed run never leaves a
// torn file.
//
// A chip goes on programming after the run that wrote it has ended. The lock file, which
// only the holder of the lock touches, keeps when that write cycle ends, on the machine's
// boot clock, so the next run, of whatever tool, finds the chip still busy until then. The
// cell file stays the chip's 128 cells and nothing else.
#pragma once

#include "base/file_descriptor.h"
#include "base/lock_file.h"
#include "sim/eeprom.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace q7352::sim {

class CellStore {
public:
    // Locks path (through path + ".lock", which outlives the renames of the cell file) and
    // loads its cells. A path that is a symbolic link stands for the file it leads to: that
    // file is read and replaced, and the link stays. A missing file is a blank chip, all
    // 0xFF; it is created by the first store(). On failure returns null and sets error to
    // one line saying why: the lock is held by another run (busy, when given, is then set),
    // the lock file is a link or anything but an ordinary file of one link, the file cannot
    // be read, or it is not an ordinary file of 128 bytes. A failed open touches no file: a
    // lock file that it created is removed again.
    static std::unique_ptr<CellStore> open(const std::filesystem::path& path, std::string& error,
                                           bool* busy = nullptr);

    // The lock that open() takes, taken alone, for a program that holds it across several
    // runs of the tools and hands it down to them (base/handed_lock.h). A lock file that it
    // creates stays, as one that a run creates does.
    static TakenLock hold_lock(const std::filesystem::path& path);

    CellStore(const CellStore&) = delete;
    CellStore& operator=(const CellStore&) = delete;
    // Removes the ".new" file, and the lock file that open() created when there is no cell
    // file, then releases the lock.
    ~CellStore();

    const Cells& loaded() const { return file_.cells; }

    // How much longer, as the file was opened, a write cycle that an earlier run left
    // under way goes on; zero when none does.
    std::chrono::nanoseconds write_cycle_left() const { return write_cycle_left_; }

    // Keeps the end of a write cycle under way, left from now, for the runs after this one;
    // zero says the chip is idle. The cells that the cycle programs belong in store() first.
    std::error_code keep_write_cycle(std::chrono::nanoseconds left);

    // Writes cells to a newly created cell file + ".new" (with the mode of the cell file
    // it replaces), then swaps it with the cell file (or renames it to the cell file when
    // that does not exist yet or the file system cannot swap) and removes the old file now
    // under ".new". Files linked to the old cell file keep its contents.
    std::error_code store(const Cells& cells);

    // Ends a run that was refused after open() for a reason of its own: removes the lock
    // file when open() created it, so that the refusal too leaves no file behind.
    void abandon();

private:
    struct LockFile {
        std::filesystem::path path;
        FileDescriptor fd;    // holds the lock to the end of the run
        bool created = false; // by this open: the file did not exist before
    };
    struct CellFile {
        std::filesystem::path path; // the path given, or the file its links lead to
        Cells cells{};
    };

    CellStore(LockFile lock, CellFile file, std::chrono::nanoseconds write_cycle_left);
    static void remove_if_made(LockFile& lock);

    LockFile lock_;
    CellFile file_;
    std::chrono::nanoseconds write_cycle_left_;
};

} // namespace q7352::sim
