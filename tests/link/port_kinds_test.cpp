// SPDX-License-Identifier: GPL-2.0-or-later
// The table of port kinds holds together: each row can be reached by its prefix, is opened
// one way, and shows in the texts made from the table, so a new row cannot be half added.
#include "link/port_kinds.h"
#include "link/setting_text.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace q7352 {
namespace {

TEST(PortKinds, EveryRowIsFoundByItsPrefixOpenedOneWayAndNamedInTheTexts) {
    const std::string names = kind_names();
    const std::string usages = kind_usages();
    for (const PortKind* kind : port_kinds()) {
        const std::string prefix(kind->prefix);
        ASSERT_TRUE(prefix.ends_with(':')) << prefix;
        EXPECT_EQ(kind_of(prefix + "x"), kind) << prefix;
        EXPECT_TRUE(kind->usage.starts_with(kind->prefix)) << kind->usage;
        EXPECT_NE((kind->open_port == nullptr), (kind->open_bus == nullptr)) << prefix;
        EXPECT_NE(usages.find(kind->usage), std::string::npos) << usages;
        EXPECT_NE(names.find(prefix), std::string::npos) << names;
        if (kind->offered != nullptr) {
            EXPECT_TRUE(offered_ports().find(offered_text(kind->offered())) != std::string::npos)
                << prefix;
        }
    }
    EXPECT_EQ(kind_of("lpt1:x"), nullptr);
    EXPECT_EQ(kind_of("SIM:x"), nullptr);
}

// allowio decides from the forms alone: each kind is the form of the same place there.
TEST(PortKinds, EachKindIsItsFormInTheSameOrder) {
    ASSERT_EQ(port_kinds().size(), port_forms().size());
    for (std::size_t k = 0; k < port_kinds().size(); ++k) {
        const PortForm& form = *port_kinds()[k];
        EXPECT_EQ(form.prefix, port_forms()[k]->prefix);
        EXPECT_EQ(form.usage, port_forms()[k]->usage);
        EXPECT_EQ(form.through_allowio, port_forms()[k]->through_allowio) << form.prefix;
        EXPECT_EQ(form_of(std::string(form.prefix) + "x"), port_forms()[k]);
    }
    EXPECT_TRUE(goes_through_allowio("io:0x378"));
    EXPECT_FALSE(goes_through_allowio("")); // the default port, ppdev
    EXPECT_FALSE(goes_through_allowio("lpt1:x"));
}

TEST(PortKinds, OnlyTheKindsPathsAreMadeAbsolute) {
    const std::string here = std::filesystem::current_path().string();
    const struct {
        const char* setting;
        std::string absolute;
        bool relative; // a path in it is relative
    } cases[] = {
        {"sim:a/../switch.bin,twr=5,trace=t.vcd",
         "sim:" + here + "/switch.bin,twr=5,trace=" + here + "/t.vcd", true},
        {"sim:/s.bin,trace=,absent", "sim:/s.bin,trace=,absent", false},
        {"sim:/s/./s.bin,trace=t.vcd", "sim:/s/s.bin,trace=" + here + "/t.vcd", true},
        {"sim:/s/./s.bin", "sim:/s/s.bin", false},
        // An option's value is all after its first '=', further ones among it.
        {"sim:/s.bin,trace=a=b.vcd", "sim:/s.bin,trace=" + here + "/a=b.vcd", true},
        {"io:0x378", "io:0x378", false},
        {"ppdev:parport0", "ppdev:" + here + "/parport0", true},
        {"ppdev:/dev/parport0", "ppdev:/dev/parport0", false},
        // A name or a number holds no '/': only a path is made absolute.
        {"gpio:gpiochip0,scl=1,sda=2,sdain=2", "gpio:gpiochip0,scl=1,sda=2,sdain=2", false},
        {"gpio:fake-header,scl=1,sda=2,sdain=3", "gpio:fake-header,scl=1,sda=2,sdain=3", false},
        {"gpio:dev/gpiochip0,scl=1,sda=2,sdain=3",
         "gpio:" + here + "/dev/gpiochip0,scl=1,sda=2,sdain=3", true},
        {"i2c:3,addr=0x51", "i2c:3,addr=0x51", false},
        {"i2c:i2c-tiny-usb,force", "i2c:i2c-tiny-usb,force", false},
        {"i2c:dev/i2c-0,force", "i2c:" + here + "/dev/i2c-0,force", true},
        {"i2c:/dev/i2c-0", "i2c:/dev/i2c-0", false},
        {"bogus:file", "bogus:file", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(absolute_setting(c.setting), c.absolute) << c.setting;
        EXPECT_EQ(has_relative_path(c.setting), c.relative) << c.setting;
    }
}

TEST(SettingFields, SplitsTheArgumentFromItsOptionsAndKeepsEmptyFields) {
    const SettingFields fields = split_setting("dev,addr=0x51,force,,x=");
    EXPECT_EQ(fields.argument, "dev");
    // Five fields between commas, the first being the argument. The checks below index up to 3, so
    // a wrong count must stop the test.
    ASSERT_EQ(fields.options.size(), 4u);
    EXPECT_EQ(fields.options[0].key, "addr");
    EXPECT_EQ(fields.options[0].value, "0x51");
    EXPECT_EQ(fields.options[1].key, "force");
    // A flag without '=' has no value at all, unlike x= below, whose value is there but empty.
    EXPECT_FALSE(fields.options[1].value);
    EXPECT_EQ(fields.options[2].text, "");
    EXPECT_EQ(fields.options[3].value, "");
    // An empty setting must not yield one empty option.
    EXPECT_TRUE(split_setting("").options.empty());
}

} // namespace
} // namespace q7352
