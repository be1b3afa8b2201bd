// SPDX-License-Identifier: GPL-3.0-or-later
// What the platform leaves of a command line, worked out before the platform starts: Qt's own
// options and their values go, in either dash form and wherever they stand; everything else
// stays in its order for the program's own command line.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace {

using Arguments = std::vector<std::string>;

struct OptionsCase {
    const char* name;
    Arguments arguments;
    Arguments left;
};

void PrintTo(const OptionsCase& c, std::ostream* out) {
    *out << c.name;
}

class PlatformOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(PlatformOptions, AreTakenOutWithTheirValues) {
    EXPECT_EQ(app::WithoutPlatformOptions(GetParam().arguments), GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(
    Start, PlatformOptions,
    ::testing::Values(
        OptionsCase{"Nothing", {}, {}},
        OptionsCase{
            "OnlyOurs", {"--version", "-x", "/media/cdrom"}, {"--version", "-x", "/media/cdrom"}},
        OptionsCase{"PlatformAndItsValue", {"-platform", "offscreen", "/a"}, {"/a"}},
        OptionsCase{"TwoDashes", {"--platform", "offscreen", "--style", "fusion"}, {}},
        // A value that reads like an option or a path is still the option's value.
        OptionsCase{"AValueLikeAnOption", {"-platform", "--bogus", "/a"}, {"/a"}},
        OptionsCase{"AValueLikeAPath", {"-stylesheet", "/a.qss", "/b"}, {"/b"}},
        OptionsCase{"ValuesAfterEquals",
                    {"-style=fusion", "--stylesheet=a.qss", "-qmljsdebugger=port:1234", "/a"},
                    {"/a"}},
        OptionsCase{"Flags", {"-reverse", "/a", "--widgetcount", "-testability"}, {"/a"}},
        OptionsCase{"TheX11PlatformsOptions",
                    {"-display", ":1", "-name", "kvx", "-geometry", "640x480", "-nograb", "/a"},
                    {"/a"}},
        // Qt does not stop at "--", so neither does this.
        OptionsCase{"AfterDashDash", {"--", "-platform", "offscreen", "-x"}, {"--", "-x"}},
        OptionsCase{"AValueMissingAtTheEnd", {"/a", "-platform"}, {"/a"}},
        // Names that only begin like Qt's are not Qt's.
        OptionsCase{"LookAlikes",
                    {"-platforms", "-stylex", "---platform", "x"},
                    {"-platforms", "-stylex", "---platform", "x"}}),
    [](const ::testing::TestParamInfo<OptionsCase>& info) { return std::string(info.param.name); });

} // namespace
