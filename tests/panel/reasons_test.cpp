// SPDX-License-Identifier: GPL-2.0-or-later
// The reasons that the window's messages give: Chinese for the common system errors,
// the system's own text for the rest.
#include "image/image_file.h"
#include "panel/reasons.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <system_error>

namespace q7352 {
namespace {

struct ReasonCase {
    const char* name;
    int error_number;
    const char* text;
};

class ReasonTable : public testing::TestWithParam<ReasonCase> {};

// Whether it comes as a number or as either category of error code.
TEST_P(ReasonTable, ReadsInChinese) {
    const ReasonCase& c = GetParam();
    const QString expected = QString::fromUtf8(c.text);
    EXPECT_EQ(reason_text(c.error_number), expected);
    EXPECT_EQ(reason_text(std::error_code(c.error_number, std::generic_category())), expected);
    EXPECT_EQ(reason_text(std::error_code(c.error_number, std::system_category())), expected);
}

const ReasonCase kReasonCases[] = {
    {"ENOENT", ENOENT, "文件或文件夹不存在"},
    {"EACCES", EACCES, "没有访问权限"},
    {"EROFS", EROFS, "只读文件系统"},
    {"ENOSPC", ENOSPC, "磁盘空间不足"},
    {"EISDIR", EISDIR, "这是一个文件夹"},
    {"EDQUOT", EDQUOT, "超出磁盘配额"},
    {"ENOEXEC", ENOEXEC, "不是可以运行的程序格式"},
};
INSTANTIATE_TEST_SUITE_P(Common, ReasonTable, testing::ValuesIn(kReasonCases),
                         [](const testing::TestParamInfo<ReasonCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Reason, AnErrorWithoutATextOfOursKeepsTheSystemsOwn) {
    EXPECT_EQ(reason_text(EPIPE), QString::fromLocal8Bit(std::strerror(EPIPE)));
    EXPECT_EQ(reason_text(std::make_error_code(std::errc::broken_pipe)),
              QString::fromLocal8Bit(std::strerror(EPIPE)));
}

TEST(Reason, AFileThatIsNoOrdinaryFileIsSaidInChinese) {
    EXPECT_EQ(reason_text(not_an_ordinary_file()), QStringLiteral("不是普通文件"));
}

} // namespace
} // namespace q7352
