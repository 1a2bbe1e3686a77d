// SPDX-License-Identifier: GPL-2.0-or-later
// The link's messages come in the language that a program speaks: whole sentences from the
// catalogue, with their places filled by the setting, numbers and other translated texts.
#include "base/language.h"
#include "base/message_text.h"
#include "link/eeprom_bus.h"

#include <gtest/gtest.h>
#include <libintl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace q7352 {
namespace {

// What open_bus says of setting in a process of its own that speaks language, as a program
// of the build does: speak() changes the whole process, and this one keeps the English. The
// catalogues are the build's, beside its programs.
std::string said_in(Language language, const std::string& setting) {
    int ends[2];
    if (::pipe(ends) != 0) {
        return "no pipe";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        speak(language);
        bindtextdomain(kTextDomain, Q7352_BUILD_CATALOGUES);
        const std::string error = open_bus(setting).error;
        const bool written =
            ::write(ends[1], error.data(), error.size()) == static_cast<ssize_t>(error.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(ends[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return said;
}

TEST(LinkTexts, ComeInTheLanguageSpokenWithTheirPlacesFilled) {
    const struct {
        Language language;
        std::string setting;
        std::vector<std::string> parts; // in this order
    } cases[] = {
        // The refusal, the list of forms and its separators: three texts in one line.
        {Language::Chinese,
         "lpt1",
         {"端口lpt1：未知的端口类型；请使用ppdev:DEVICE、io:0xBASE、",
          "、ch341:", "或sim:FILE[,option...]"}},
        {Language::English,
         "lpt1",
         {"port lpt1: unknown kind of port; use ppdev:DEVICE, io:0xBASE, ",
          ", ch341:", " or sim:FILE[,option...]"}},
        // A number and the user's word in the places.
        {Language::Chinese,
         "sim:cells.bin,twr=5ms",
         {"：twr=取整毫秒数，最多60000，不能是\"5ms\""}},
        {Language::Chinese,
         "ch341:,speed=50",
         {"：设置格式有误：speed=", "不能是'50'；请使用ch341:"}},
    };
    for (const auto& c : cases) {
        const std::string said = said_in(c.language, c.setting);
        std::size_t at = 0;
        for (const std::string& part : c.parts) {
            at = said.find(part, at);
            ASSERT_NE(at, std::string::npos) << said << "\nlacks: " << part;
        }
    }
}

} // namespace
} // namespace q7352
