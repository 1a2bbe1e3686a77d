// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/cell_store.h"

#include "base/file_descriptor.h"
#include "base/files.h"
#include "base/lock_file.h"
#include "base/message_text.h"
#include "base/open_known.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace q7352::sim {

namespace {

// Where a store writes the new cell file before it takes the cell file's place.
constexpr std::string_view kNewSuffix = ".new";

// The record in the lock file: this text, then the end's nanoseconds on the boot clock.
constexpr std::string_view kCycleRecord = "write cycle ends at boot time ns ";
// No write cycle lasts longer; a record further off than this (a clock that started anew
// at a reboot, a file edited by hand) is no cycle under way.
constexpr std::chrono::nanoseconds kLongestWriteCycle = std::chrono::minutes(1);

// The boot clock is the machine's, not the process's, and runs on through a suspend, as
// the chip's programming does.
std::chrono::nanoseconds boot_time() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// What is left of the cycle that the lock file's record tells of; zero for no record, or
// one that is over or cannot be read.
std::chrono::nanoseconds recorded_cycle_left(int fd) {
    char text[64];
    const ssize_t n = ::pread(fd, text, sizeof text, 0);
    if (n <= 0) {
        return {};
    }
    std::string_view record(text, static_cast<std::size_t>(n));
    if (!record.starts_with(kCycleRecord)) {
        return {};
    }
    record.remove_prefix(kCycleRecord.size());
    long long ends = 0;
    const auto [end, error] = std::from_chars(record.data(), record.data() + record.size(), ends);
    if (error != std::errc() || end == record.data() || end == record.data() + record.size() ||
        *end != '\n') {
        return {};
    }
    const auto left = std::chrono::nanoseconds(ends) - boot_time();
    return left > std::chrono::nanoseconds{0} && left <= kLongestWriteCycle
               ? left
               : std::chrono::nanoseconds{0};
}

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
    std::filesystem::path result = path;
    result += suffix;
    return result;
}

// Reads the whole cell file; a missing file leaves the cells blank. Only an ordinary file is
// opened: a FIFO, a terminal or a device under the name is refused unopened.
std::string load(const std::filesystem::path& path, Cells& cells) {
    cells.fill(0xFF);
    const std::string not_cells =
        filled(_("%s is not a file of %s cells"), path.string(), kCellCount);
    const KnownFile file = open_known(path.c_str(), O_RDONLY | O_NOCTTY, ordinary_file);
    if (file.wrong_kind()) {
        return not_cells;
    }
    if (!file.fd.valid()) {
        if (file.error == ENOENT) {
            return {};
        }
        return filled(_("cannot read %s: %s"), path.string(),
                      known_file_error(file.error).message());
    }
    struct stat info {};
    if (::fstat(file.fd.get(), &info) != 0) {
        return filled(_("cannot read %s: %s"), path.string(), errno_text(errno));
    }
    if (info.st_size != static_cast<off_t>(kCellCount)) {
        return not_cells;
    }
    std::size_t done = 0;
    while (done < cells.size()) {
        const ssize_t n = ::read(file.fd.get(), cells.data() + done, cells.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return filled(_("cannot read %s: %s"), path.string(),
                          n < 0 ? errno_text(errno) : _("file shrank while read"));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// The lock of the cell file at path. The holder records the write cycle in the lock file,
// and a run removes the lock file that it made when it is refused.
TakenLock lock_cells(const std::filesystem::path& path) {
    return take_lock_file(
        with_suffix(path, ".lock"),
        {.keeps_record = true,
         .removable = true,
         .in_use = filled(_("%s is in use by another run of a tool"), path.string())});
}

} // namespace

TakenLock CellStore::hold_lock(const std::filesystem::path& path) {
    return lock_cells(path);
}

std::unique_ptr<CellStore> CellStore::open(const std::filesystem::path& path, std::string& error,
                                           bool* busy) {
    const auto lock_path = with_suffix(path, ".lock");
    TakenLock taken = lock_cells(path);
    if (busy != nullptr) {
        *busy = taken.busy;
    }
    error = std::move(taken.error);
    if (!error.empty()) {
        return nullptr;
    }
    LockFile lock{lock_path, std::move(taken.fd), taken.created};
    CellFile file{follow_links(path)};
    error = load(file.path, file.cells);
    if (!error.empty()) {
        remove_if_made(lock);
        return nullptr;
    }
    const std::chrono::nanoseconds left = recorded_cycle_left(lock.fd.get());
    return std::unique_ptr<CellStore>(new CellStore(std::move(lock), std::move(file), left));
}

CellStore::CellStore(LockFile lock, CellFile file, std::chrono::nanoseconds write_cycle_left)
    : lock_(std::move(lock)), file_(std::move(file)), write_cycle_left_(write_cycle_left) {}

std::error_code CellStore::keep_write_cycle(std::chrono::nanoseconds left) {
    std::string record;
    if (left > std::chrono::nanoseconds{0}) {
        record = std::string(kCycleRecord) + std::to_string((boot_time() + left).count()) + '\n';
    }
    if (::ftruncate(lock_.fd.get(), 0) != 0) {
        return {errno, std::generic_category()};
    }
    return write_from_start(lock_.fd.get(), std::as_bytes(std::span(record)));
}

CellStore::~CellStore() {
    ::unlink(with_suffix(file_.path, kNewSuffix).c_str());
    // A run that never stored (a read of a blank chip) leaves no lock file of its own
    // beside a cell file that was never made: there are no cells whose write cycle it
    // would keep. The descriptor that holds the lock closes after it.
    struct stat info {};
    if (::lstat(file_.path.c_str(), &info) != 0 && errno == ENOENT) {
        remove_if_made(lock_);
    }
}

void CellStore::abandon() {
    remove_if_made(lock_);
}

void CellStore::remove_if_made(LockFile& lock) {
    // Removed while still locked: a run that opened the file meanwhile finds that it has
    // gone once it gets the lock, and makes a lock file of its own.
    if (lock.created) {
        ::unlink(lock.path.c_str());
        lock.created = false;
    }
}

std::error_code CellStore::store(const Cells& cells) {
    // Only the holder of the lock writes the ".new" file, so its name can be fixed. The
    // links were followed as the file was opened: file_.path is the file they lead to.
    return replace_file(file_.path, std::as_bytes(std::span(cells)),
                        {.keep_mode = true, .fixed_suffix = kNewSuffix});
}

} // namespace q7352::sim
