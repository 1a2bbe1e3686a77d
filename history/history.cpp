// SPDX-License-Identifier: GPL-2.0-or-later
#include "history/history.h"

#include "base/file_descriptor.h"
#include "base/files.h"
#include "base/message_text.h"
#include "base/user_folders.h"
#include "image/image_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <span>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace q7352 {

namespace fs = std::filesystem;

namespace {

constexpr char kIndexName[] = "index";
constexpr char kLockName[] = ".lock";
constexpr char kImageSuffix[] = ".bin";
// The longest index that is read: some 100 000 writes.
constexpr std::size_t kLongestIndex = 16 << 20;

// A word's position in these arrays is its enum value, cast both ways by index_line, writer_name
// and parse_line. Keep the order in step with HistoryWriter and BeforeImage. The words themselves
// are stored in the index, so after a rename parse_line drops the older lines that hold the old
// word.
constexpr std::array kWriterNames = {"window", "vlanctl", "undo"};
constexpr std::array kKindNames = {"configured", "unsigned"};

template <std::size_t N>
std::optional<std::size_t> name_index(const std::array<const char*, N>& names,
                                      std::string_view word) {
    for (std::size_t k = 0; k < N; ++k) {
        if (word == names[k]) {
            return k;
        }
    }
    return std::nullopt;
}

// A field of an index line: the tab that parts the fields, the line's end and % itself
// written as %XX, so a port setting that holds them keeps its line.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            // Three characters and the terminating zero. The cast keeps a byte above 127 from
            // being widened as a negative number where char is signed.
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

// Reverses escaped(): "a%25b" gives "a%b". A % with fewer than two characters after it is kept as
// it stands.
std::string unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(
                std::strtol(std::string(text.substr(i + 1, 2)).c_str(), nullptr, 16));
            // Passes the two digits; the loop's own step passes the %.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Gives one part more than there are separators, so empty text yields one empty part and "a,b,"
// yields "a", "b" and "". The parts are views into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char at) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(at, start);
        // On the last part end is npos and the length is far too large; substr cuts it to what is
        // left.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

std::string utc_now() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// Writes the eight tab-separated fields in the order parse_line reads them. Of these, port is the
// one that comes from the caller as free text, hence the escaping. An empty list of changes
// becomes "-", because splitting an empty field would give back one empty part.
std::string index_line(const HistoryEntry& entry) {
    std::string changed;
    for (const std::string& part : entry.changed) {
        changed += (changed.empty() ? "" : ",") + part;
    }
    return entry.time + '\t' + writer_name(entry.writer) + '\t' + escaped(entry.port) + '\t' +
           entry.before + '\t' + entry.after + '\t' +
           kKindNames[static_cast<std::size_t>(entry.kind)] + '\t' +
           (changed.empty() ? "-" : changed) + '\t' + entry.file + '\n';
}

// Turns one index line back into an entry, or gives nothing when the line doesn't have the
// expected form, so that entries() can skip it and go on.
std::optional<HistoryEntry> parse_line(std::string_view line) {
    const std::vector<std::string_view> fields = split(line, '\t');
    if (fields.size() != 8) {
        return std::nullopt;
    }
    const std::optional<std::size_t> writer = name_index(kWriterNames, fields[1]);
    const std::optional<std::size_t> kind = name_index(kKindNames, fields[5]);
    const std::string_view file = fields[7];
    // The file name is later joined to the history folder for reading and for unlinking. Refusing
    // a slash keeps it within that folder, and asking for the suffix keeps the index and the lock
    // file from being named. The suffix also drops a line cut short inside its last field.
    if (!writer || !kind || file.empty() || file.find('/') != std::string_view::npos ||
        !file.ends_with(kImageSuffix)) {
        return std::nullopt;
    }
    HistoryEntry entry;
    entry.time = fields[0];
    entry.writer = static_cast<HistoryWriter>(*writer);
    entry.port = unescaped(fields[2]);
    entry.before = fields[3];
    entry.after = fields[4];
    entry.kind = static_cast<BeforeImage>(*kind);
    if (fields[6] != "-") {
        for (const std::string_view part : split(fields[6], ',')) {
            entry.changed.emplace_back(part);
        }
    }
    entry.file = file;
    return entry;
}

// Writes the whole of text at the end of fd and syncs it.
bool append_synced(int fd, std::string_view text) {
    // A write may take only part of the text or be interrupted by a signal, so the loop goes on
    // with whatever remains.
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write of zero bytes sets no errno, yet record() builds its message from errno.
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return ::fsync(fd) == 0;
}

// Syncing a file doesn't ensure that its name in the folder has reached the disk; that takes a
// sync of the folder itself.
bool sync_folder(const fs::path& folder) {
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

// The folder and those above it, made for this user alone where they are missing.
std::string make_folder(const fs::path& folder) {
    std::error_code error;
    if (fs::is_directory(folder, error)) {
        return {};
    }
    // Makes one level at a time from the root down. Levels that exist answer EEXIST and keep their
    // mode; 0700 is asked for the new ones. An empty string means success.
    for (fs::path made; const fs::path& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            return filled(_("cannot make %s: %s"), made.string(), errno_text(errno));
        }
    }
    return {};
}

} // namespace

fs::path history_folder() {
    return xdg_folder("XDG_STATE_HOME", ".local/state") / "q7352" / "history";
}

const char* writer_name(HistoryWriter writer) {
    return kWriterNames[static_cast<std::size_t>(writer)];
}

// The 32-bit FNV-1a hash as eight hex digits; the multiplication wraps by design. The result is
// stored in the index and checked by image(), so another formula would make the images already
// kept unreadable.
std::string image_hash(const EepromImage& image) {
    std::uint32_t hash = 2166136261u;
    for (const std::uint8_t byte : image) {
        hash = (hash ^ byte) * 16777619u;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(hash));
    return text;
}

std::vector<std::string> changed_parts(const EepromImage& before, const EepromImage& after) {
    std::vector<std::string> parts;
    // Marks the addresses that a port or the unicast name already covers, so the last loop lists
    // just the remaining bytes by number.
    std::vector<bool> told(before.size(), false);
    for (int r = 0; r < kPortCount; ++r) {
        const std::size_t at = portmaskaddress(r);
        told[at] = true;
        if (before[at] != after[at]) {
            // Ports count from 0 here but from 1 in the name: r = 0 gives PORT_1.
            parts.push_back("PORT_" + std::to_string(r + 1));
        }
    }
    told[kUnicastVlanAddress] = true;
    if (before[kUnicastVlanAddress] != after[kUnicastVlanAddress]) {
        parts.emplace_back("unicast");
    }
    for (const std::size_t i : differingcells(before, after)) {
        if (!told[i]) {
            parts.push_back("byte " + std::to_string(i));
        }
    }
    return parts;
}

History::History(fs::path folder) : folder_(std::move(folder)) {}

// Returns an empty string on success, otherwise the message to show. The order matters: lock, read
// the known entries, store the image, add the index line, and only then remove old images.
std::string History::record(HistoryWriter writer, const std::string& port,
                            const EepromImage& before, BeforeImage kind, const EepromImage& after) {
    const auto refused = [&](const std::string& why) {
        // TRANSLATORS: the history's folder, then why.
        return filled(_("cannot keep the switch's image in the history %s: %s"), folder_.string(),
                      why);
    };
    if (std::string error = make_folder(folder_); !error.empty()) {
        return refused(error);
    }
    const fs::path lock_path = folder_ / kLockName;
    const FileDescriptor lock(
        ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    // Waits while another process holds the lock. It must stay held to the end of the function, so
    // that no other record() adds a line or removes a file between the reading of the index and
    // the clean-up.
    if (!lock.valid() || ::flock(lock.get(), LOCK_EX) != 0) {
        return refused(filled(_("cannot lock %s: %s"), lock_path.string(), errno_text(errno)));
    }

    const std::vector<HistoryEntry> known = entries();
    HistoryEntry entry{utc_now(),
                       writer,
                       port,
                       image_hash(before),
                       image_hash(after),
                       kind,
                       changed_parts(before, after),
                       {}};
    // Equal hashes alone don't prove equal images, so the stored file is read back and compared in
    // full. If it is missing or damaged, image() gives nothing, the comparison fails and a new
    // file is written.
    if (!known.empty() && known.back().before == entry.before &&
        image(known.back()) == std::optional(before)) {
        entry.file = known.back().file; // the same image as the newest entry's: kept once
    } else {
        entry.file = entry.time + '-' + entry.before + kImageSuffix;
        // The image is stored before its index line, so a failure here leaves no line that names a
        // missing image.
        const std::error_code error =
            replace_file(folder_ / entry.file, std::as_bytes(std::span(before)), {.sync = true});
        if (error) {
            return refused(error.message());
        }
    }
    const fs::path index_path = folder_ / kIndexName;
    const FileDescriptor index(
        ::open(index_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!index.valid() || !append_synced(index.get(), index_line(entry)) || !sync_folder(folder_)) {
        return refused(filled(_("cannot add to %s: %s"), index_path.string(), errno_text(errno)));
    }

    // The bound: the newest entries' files and every port's first stay; the rest go.
    std::vector<HistoryEntry> all = known;
    // The known entries were read before the append, so the new one is added by hand.
    all.push_back(entry);
    std::set<std::string> kept;
    std::set<std::string> ports;
    for (const HistoryEntry& each : all) {
        // The entries run from oldest to newest, so the first insertion of a port meets its
        // earliest entry.
        if (ports.insert(each.port).second) {
            kept.insert(each.file);
        }
    }
    std::set<std::string> newest;
    // The limit counts distinct files, not entries. With a limit of 2 and files c, c, b, a from
    // the newest back, c and b are kept.
    for (auto at = all.rbegin(); at != all.rend() && newest.size() < kKeptEntries; ++at) {
        newest.insert(at->file);
    }
    kept.insert(newest.begin(), newest.end());
    // Only image files go; their index lines stay, and image() gives nothing for them. Unlinking
    // is tried again on later calls and its result is ignored, since the new entry is already
    // stored.
    for (const HistoryEntry& each : all) {
        if (!kept.contains(each.file)) {
            ::unlink((folder_ / each.file).c_str());
        }
    }
    return {};
}

// Lists the entries from oldest to newest without taking the lock. A missing index gives an empty
// list, and the empty part after the final newline is dropped by parse_line.
std::vector<HistoryEntry> History::entries() const {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(folder_ / kIndexName, error);
    std::string text(error ? 0 : std::min<std::uintmax_t>(size, kLongestIndex), '\0');
    const ReadResult read = read_image_file(
        folder_ / kIndexName, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    // Cuts off the zero bytes left when fewer bytes were read than the size promised.
    text.resize(read.count);
    std::vector<HistoryEntry> found;
    for (const std::string_view line : split(text, '\n')) {
        if (std::optional<HistoryEntry> entry = parse_line(line)) {
            found.push_back(std::move(*entry));
        }
    }
    return found;
}

// Gives the image as it was before the entry's write, or nothing if its file can't be read, is too
// short or no longer matches the hash in the index.
std::optional<EepromImage> History::image(const HistoryEntry& entry) const {
    EepromImage image{};
    const ReadResult read = read_image_file(folder_ / entry.file, image);
    if (read.error || read.count != image.size() || image_hash(image) != entry.before) {
        return std::nullopt;
    }
    return image;
}

} // namespace q7352
