// SPDX-License-Identifier: GPL-2.0-or-later
#include "image/image_file.h"

#include <array>
#include <csignal>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace q7352 {
namespace {

namespace fs = std::filesystem;

// Another user who may write the folder plants a link at a file's name in the instant after
// a look found nothing there and before the file is made: this program's open, which the
// image files' code calls, plants it first when it is asked to make that file.
struct PlantedLink {
    // Compared with open's argument as a path, not as a file: another route to the same file does
    // not match.
    fs::path at;
    fs::path to;
    // Lets a test make sure that the link really was planted, without which its other checks would
    // prove nothing.
    int planted = 0;
};
// Null leaves open to behave as usual. It points at a local of the test that sets it, so it must
// be null again before that local goes.
PlantedLink* planting = nullptr;

} // namespace
} // namespace q7352

// The program's own symbols are looked up before the C library's, so calls to open by name land
// here. It serves the whole process, not just the image files' code, and must therefore pass on
// whatever it does not plant for.
extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    // A third argument is there only when a file may be made, and reading it otherwise is
    // undefined. O_TMPFILE shares a bit with O_DIRECTORY, so all its bits are compared; a plain
    // folder open must not match.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    using q7352::planting;
    struct stat info {};
    // lstat looks at the name itself, so a dangling link counts as present too. Once the link
    // stands, a second open of the same name finds it and plants nothing more, which keeps planted
    // at 1. symlink comes last because it is the step with an effect.
    if (planting != nullptr && (flags & O_CREAT) != 0 && planting->at == path &&
        ::lstat(path, &info) != 0 && ::symlink(planting->to.c_str(), path) == 0) {
        ++planting->planted;
    }
    using OpenFunction = int (*)(const char*, int, ...);
    // RTLD_NEXT finds the open that comes after this one; calling open by name would recurse
    // without end. The lookup is made once and kept.
    static const auto real_open = reinterpret_cast<OpenFunction>(::dlsym(RTLD_NEXT, "open"));
    // The mode can be passed every time, as open ignores it when no file is to be made.
    return real_open(path, flags, mode);
}

namespace q7352 {
namespace {

class ImageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number and the test's name keep tests that run side by side out of each
        // other's files.
        folder_ = fs::temp_directory_path() /
                  ("q7352-image-file-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process numbers come round again, so a run that was cut short may have left this very
        // folder.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // A folder that its owner may not write cannot be emptied, so the rights come back first.
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder_);
    }

    fs::path file(const char* name) const { return folder_ / name; }

    static std::vector<std::uint8_t> contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        // These iterators hand over raw bytes; the formatted kind would skip those that look like
        // blanks. A missing file gives an empty vector, just as an empty one does.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static void filled(const fs::path& path, std::size_t size, std::uint8_t value) {
        // The stream replaces an existing file, and as a temporary it is closed at the end of the
        // statement, so the bytes are in the file when the caller goes on.
        std::ofstream(path, std::ios::binary) << std::string(size, static_cast<char>(value));
    }

    static std::vector<std::uint8_t> counting(std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            // Values repeat only after 256 bytes, so within the sizes used here a byte in the
            // wrong place shows.
            bytes[i] = static_cast<std::uint8_t>(i);
        }
        return bytes;
    }

    fs::path folder_;
};

TEST_F(ImageFileTest, WriteKeepsWhatLiesBeyond) {
    const auto image = counting(128);
    struct Case {
        const char* name;
        std::size_t before; // 0: no file
        std::size_t after;
    };
    // Set against the 128 bytes written, the old file is absent, shorter or longer. The short one
    // grows to 128, while the long one keeps its bytes 128 to 199.
    for (const Case& c :
         {Case{"missing", 0, 128}, Case{"short", 50, 128}, Case{"long", 200, 200}}) {
        const fs::path path = file(c.name);
        if (c.before > 0) {
            // 0xEE is 238, above the image's highest value of 127, so old and new bytes cannot be
            // confused.
            filled(path, c.before, 0xEE);
        }
        const WriteResult written = write_image_file(path, image);
        ASSERT_FALSE(written.error) << c.name;
        EXPECT_TRUE(written.opened) << c.name;
        const auto bytes = contents(path);
        ASSERT_EQ(bytes.size(), c.after) << c.name;
        EXPECT_TRUE(std::equal(image.begin(), image.end(), bytes.begin())) << c.name;
        for (std::size_t i = 128; i < bytes.size(); ++i) {
            EXPECT_EQ(bytes[i], 0xEE) << c.name << " byte " << i;
        }
    }
}

TEST_F(ImageFileTest, NewFileIsAnOrdinaryFileUnderTheUmask) {
    const mode_t previous = ::umask(022);
    // The umask belongs to the whole process, so it is put back before the first assertion that
    // could leave the test.
    const auto written = write_image_file(file("new.dat"), counting(54));
    ::umask(previous);
    ASSERT_FALSE(written.error);
    struct stat info {};
    ASSERT_EQ(::stat(file("new.dat").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // A request for 0666 under a umask of 022 leaves 0666 & ~022 = 0644.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(contents(file("new.dat")), counting(54));
}

// Lowers this process's file-size limit while it lives: a write past the limit fails with
// EFBIG, as on a full disk, instead of ending the process with SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        // The signal is ignored before the limit drops, so that no write in between can end the
        // process.
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = previous_;
        // Only the soft limit goes down: without privileges a lowered hard limit could not be
        // raised again.
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Undone in reverse order: the limit is back before the signal regains its old effect.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    // A copy would restore the old settings a second time, at the end of its own life.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previous_handler_)(int) = SIG_DFL;
};

TEST_F(ImageFileTest, UnwritablePathsAreReportedAndTellWhetherTheFileOpened) {
    filled(file("readonly.dat"), 10, 0xEE);
    fs::permissions(file("readonly.dat"), fs::perms::owner_read);
    fs::create_symlink("/dev/full", file("full.dat"));
    ASSERT_EQ(::mkfifo(file("fifo.dat").c_str(), 0666), 0);
    const struct {
        const char* name;
        fs::path path;
        std::error_code error; // none: any error will do
    } cases[] = {
        {"missing folder", folder_ / "no-such-folder" / "temp.dat", {}},
        {"a folder, not a file", folder_, {}},
        {"read-only file", file("readonly.dat"), {}},
        {"link to a device", file("full.dat"), not_an_ordinary_file()},
        {"FIFO", file("fifo.dat"), not_an_ordinary_file()},
    };
    for (const auto& c : cases) {
        if (c.path == file("readonly.dat") && ::geteuid() == 0) {
            continue; // root may write anywhere
        }
        const WriteResult written = write_image_file(c.path, counting(128));
        EXPECT_TRUE(written.error) << c.name;
        EXPECT_FALSE(written.opened) << c.name;
        // An empty error_code tests as false. The device and the FIFO name their error because
        // they must be refused for their kind: /dev/full would also fail a write, but with a
        // full-disk error.
        if (c.error) {
            EXPECT_EQ(written.error, c.error) << c.name << ": " << written.error.message();
        }
    }
    EXPECT_EQ(contents(file("readonly.dat")), std::vector<std::uint8_t>(10, 0xEE));
}

TEST_F(ImageFileTest, AWriteThatFailsAfterTheOpenSaysTheFileOpened) {
    // The limit acts on writing and not on opening, so the 128 bytes fail part of the way, with
    // the file already open.
    const FileSizeLimit limit(64);
    const WriteResult written = write_image_file(file("big.dat"), counting(128));
    EXPECT_TRUE(written.opened);
    EXPECT_EQ(written.error, std::errc::file_too_large) << written.error.message();
}

TEST_F(ImageFileTest, ReadTakesUpToTheBufferAndCountsWhatCame) {
    // The temporary vector lives until the end of the whole statement, so its data outlasts the
    // write.
    std::ofstream(file("long.dat"), std::ios::binary)
        .write(reinterpret_cast<const char*>(counting(200).data()), 200);
    std::ofstream(file("short.dat"), std::ios::binary)
        .write(reinterpret_cast<const char*>(counting(54).data()), 54);
    // Opening the stream is enough to make the file, with nothing in it.
    std::ofstream(file("empty.dat"), std::ios::binary);

    for (const auto& [name, count] :
         {std::pair{"long.dat", 128u}, {"short.dat", 54u}, {"empty.dat", 0u}}) {
        std::array<std::uint8_t, 128> buffer{};
        // The filler shows how far the read reached: with 54 bytes in the file, bytes 54 to 127
        // must still be 0xEE.
        buffer.fill(0xEE);
        const ReadResult result = read_image_file(file(name), buffer);
        EXPECT_FALSE(result.error) << name;
        ASSERT_EQ(result.count, count) << name;
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            EXPECT_EQ(buffer[i], i < count ? i : 0xEE) << name << " byte " << i;
        }
    }
}

TEST_F(ImageFileTest, ReadOfAnythingButAnOrdinaryFileIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo(file("fifo.dat").c_str(), 0666), 0);
    fs::create_symlink("/dev/zero", file("zero.dat"));
    const struct {
        const char* name;
        fs::path path;
        std::error_code error;
    } cases[] = {
        {"missing", file("missing.dat"),
         std::make_error_code(std::errc::no_such_file_or_directory)},
        // With no writer at its other end, an open that waits would wait for ever.
        {"FIFO", file("fifo.dat"), not_an_ordinary_file()},
        {"link to a device that reads as zeros", file("zero.dat"), not_an_ordinary_file()},
        {"folder", folder_, not_an_ordinary_file()},
    };
    // What the path names is looked at before it is opened: a device's driver, or a FIFO's
    // other end, never sees an open by a read or a write of an image file.
    const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(opens, 0);
    // A watch reports only what happens after it is added, so it has to be in place before the
    // first case runs.
    ASSERT_GE(::inotify_add_watch(opens, file("fifo.dat").c_str(), IN_OPEN), 0);
    for (const auto& c : cases) {
        std::array<std::uint8_t, 128> buffer{};
        buffer.fill(0xEE);
        const ReadResult result = read_image_file(c.path, buffer);
        EXPECT_EQ(result.error, c.error) << c.name << ": " << result.error.message();
        EXPECT_EQ(result.count, 0u) << c.name;
        EXPECT_EQ(buffer[0], 0xEE) << c.name;
    }
    // The write goes to the same FIFO while the watch still stands, so one look at the queue
    // covers both directions.
    EXPECT_EQ(write_image_file(file("fifo.dat"), std::array<std::uint8_t, 1>{}).error,
              not_an_ordinary_file());
    // Room for an event with the longest name. A buffer too small makes read fail as well, which
    // would pass for an empty queue.
    char event[sizeof(inotify_event) + 256];
    // On a non-blocking descriptor an empty queue makes read return -1 at once instead of waiting.
    EXPECT_LT(::read(opens, event, sizeof event), 0) << "the FIFO was opened";
    ::close(opens);
}

// A link planted where a missing file is being made is never followed by the making: it
// is looked at as a file that was there, and the FIFO it leads to is refused unopened.
TEST_F(ImageFileTest, ALinkPlantedWhereTheFileIsMadeIsNotFollowed) {
    ASSERT_EQ(::mkfifo(file("fifo.dat").c_str(), 0666), 0);
    const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(opens, 0);
    ASSERT_GE(::inotify_add_watch(opens, file("fifo.dat").c_str(), IN_OPEN), 0);
    PlantedLink link{file("temp.dat"), file("fifo.dat")};
    planting = &link;
    const WriteResult written = write_image_file(link.at, counting(128));
    // Disarmed straight after the one call, so that no later open plants a link.
    planting = nullptr;
    EXPECT_EQ(link.planted, 1) << "no link was planted";
    EXPECT_EQ(written.error, not_an_ordinary_file()) << written.error.message();
    EXPECT_FALSE(written.opened);
    // The refusal leaves the link as it was, neither replaced by a file nor removed.
    EXPECT_TRUE(fs::is_symlink(link.at));
    char event[sizeof(inotify_event) + 256];
    EXPECT_LT(::read(opens, event, sizeof event), 0) << "the FIFO was opened";
    ::close(opens);
}

} // namespace
} // namespace q7352
