// Where the simulated switch keeps its EEPROM cells between runs: a file of the 128 cells
// in address order. A run holds an exclusive lock for as long as it drives the chip, and
// every store puts a whole new file in place in one step, so a killed run never leaves a
// torn file.
#pragma once

#include "sim/eeprom.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace q7352::sim {

class CellStore {
public:
    // Locks path (through path + ".lock", which outlives the renames of path itself) and
    // loads its cells. A missing file is a blank chip, all 0xFF; it is created by the
    // first store(). On failure returns null and sets error to one line saying why: the
    // lock is held by another run, the file cannot be read, or it is not 128 bytes long.
    // The cell file itself is not touched on failure.
    static std::unique_ptr<CellStore> open(const std::filesystem::path& path, std::string& error);

    CellStore(const CellStore&) = delete;
    CellStore& operator=(const CellStore&) = delete;
    ~CellStore(); // removes the ".new" file and releases the lock

    const Cells& loaded() const { return loaded_; }

    // Writes cells to a newly created path + ".new", then swaps it with path (or renames
    // it to path when path does not exist yet or the file system cannot swap) and removes
    // the old file now under ".new". Files linked to the old cell file keep its contents.
    std::error_code store(const Cells& cells);

private:
    CellStore(std::filesystem::path path, int lock_fd, const Cells& cells);

    std::filesystem::path path_;
    int lock_fd_;
    Cells loaded_;
};

} // namespace q7352::sim
