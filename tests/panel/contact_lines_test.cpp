// SPDX-License-Identifier: GPL-2.0-or-later
// The contact list's lines: the distributor's file, else the package's, else the
// placeholders; a file that is there but not text of a bounded length is passed over, named.
#include "panel/contact_lines.h"

#include <chrono>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace q7352 {
namespace {

namespace fs = std::filesystem;

// What a contact file's path names: no file, a FIFO, or an ordinary file of these bytes.
struct Entry {
    enum Kind { Absent, Fifo, File } kind = Absent;
    std::string bytes;
};
// The kind is left at its default, Absent, so make() gives a path with nothing on it.
const Entry kAbsent{};
const Entry kFifo{Entry::Fifo, {}};
Entry file(std::string bytes) {
    return {Entry::File, std::move(bytes)};
}

// Expected when neither file gives lines: with both absent, or with a distributor's file of bad
// bytes beside a package's FIFO.
const QStringList kPlaceholders = {"Zelmor网络", "电话：（待供应商填写）", "传真：（待供应商填写）",
                                   "网址：www.example.com"};
// Three cases share these lines: plain newlines, CRLF with no newline at the end, and a fifth line
// that is dropped.
const QStringList kDistributors = {"Hanlin Networks", "电话：010-5555 0100", "Fax: 010-5555 0101",
                                   "https://hanlin.example.net"};
// A file of one line still gives four lines, the rest of them empty.
const QStringList kPackages = {"Zelmor Networks", "", "", ""};

struct ContactCase {
    const char* name;
    Entry distributor;
    Entry package;
    QStringList lines;
    int refused; // files named as passed over
};

// An absent file and a blank one are passed over without being named, so their cases expect 0
// refused. The length limit is tried on both sides: kLongestContactFile + 1 bytes are refused,
// while "Hanlin" and kLongestContactFile - 6 blanks, just the limit, are taken with the blanks
// kept.
const ContactCase kContactCases[] = {
    {"Distributor",
     file("Hanlin Networks\n电话：010-5555 0100\nFax: 010-5555 0101\n"
          "https://hanlin.example.net\n"),
     file("Zelmor Networks\n"), kDistributors, 0},
    {"DistributorCrlfNoLastNewline",
     file("Hanlin Networks\r\n电话：010-5555 0100\r\nFax: 010-5555 0101\r\n"
          "https://hanlin.example.net"),
     kAbsent, kDistributors, 0},
    {"FirstFourLinesOnly",
     file("Hanlin Networks\n电话：010-5555 0100\nFax: 010-5555 0101\n"
          "https://hanlin.example.net\nfifth\n"),
     kAbsent, kDistributors, 0},
    {"PackageWhenNoDistributor", kAbsent, file("Zelmor Networks\n"), kPackages, 0},
    {"BlankDistributorPassedOver", file(" \n\n"), file("Zelmor Networks"), kPackages, 0},
    {"TooLong", file(std::string(kLongestContactFile + 1, 'x')), file("Zelmor Networks\n"),
     kPackages, 1},
    {"LongestTaken",
     file("Hanlin" + std::string(kLongestContactFile - 6, ' ')),
     kAbsent,
     {"Hanlin" + QString(kLongestContactFile - 6, ' '), "", "", ""},
     0},
    {"Fifo", kFifo, file("Zelmor Networks\n"), kPackages, 1},
    {"NotUtf8", file("Hanlin \xff\xfe\n"), kFifo, kPlaceholders, 2},
    {"NeitherFile", kAbsent, kAbsent, kPlaceholders, 0},
};

class ContactLinesTest : public ::testing::TestWithParam<ContactCase> {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's name over the X's, so this has to be an array that can be
        // written to, and folder is set only afterwards.
        char pattern[] = "/tmp/contact_lines_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path make(const char* name, const Entry& entry) const {
        const fs::path path = folder / name;
        if (entry.kind == Entry::Fifo) {
            // EXPECT, since an ASSERT cannot leave a function that returns a value.
            EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        } else if (entry.kind == Entry::File) {
            // Binary keeps the CRLF and the bad UTF-8 bytes as given. The unnamed stream closes at
            // the end of the statement, so the bytes are in the file before anything reads it.
            std::ofstream(path, std::ios::binary) << entry.bytes;
        }
        return path;
    }

    fs::path folder;
};

TEST_P(ContactLinesTest, LinesComeFromTheFirstFileThatHoldsThem) {
    const ContactCase& c = GetParam();
    const ContactFiles files{make("etc-contact", c.distributor), make("share-contact", c.package)};
    // A FIFO that were opened would hold the read up for good.
    auto read = std::async(std::launch::async, [&] { return contact_lines(files); });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const ContactLines contact = read.get();
    EXPECT_EQ(contact.lines, c.lines);
    // Fatal on a wrong count, so that constFirst() below is not reached with an empty list.
    ASSERT_EQ(contact.refused.size(), c.refused) << contact.refused.join('\n').toStdString();
    if (c.refused > 0) {
        // In every case that refuses a file the distributor's is among them, and it has to be
        // named first.
        EXPECT_TRUE(
            contact.refused.constFirst().contains(QString::fromStdString(files.distributor)))
            << contact.refused.constFirst().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ContactLinesTest, ::testing::ValuesIn(kContactCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace q7352
