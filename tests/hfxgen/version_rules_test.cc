// The installer's window test as hfxgen models it, and the installed
// versions it shows an author when a window reads otherwise than its numbers.
#include "version_rules.h"

#include <gtest/gtest.h>

namespace
{

struct WindowCase {
    const char *installed;
    const char *min;
    const char *max;
    bool accepted;
};

// The installer's own worked examples of its window test.
const WindowCase kWindow[] = {
    {"7.6.1", "7.6.0.2", "7.6.1.5", true},
    {"7.6.1.6", "7.6.0.2", "7.6.1.5", false},
    {"7.7", "7.6.0.2", "7.7.1", true},
    {"7.7.2", "7.6.0.2", "7.7.1", false},
    {"7.7.3", "7.7", "7.7", true},
    {"7.7.3", "7.7.1", "7.7", false},
    {"7.7", "7.7.1", "7.8", true},
    {"7.6.0.35", "7.6.0.2", "7.6.0.3", true},
    {"7.6.0.1", "Stashwell_7.6.0.2", "Stashwell_7.6.0.2", false},
    {"3.0.1", "DODAV_3.0", "DODAV_3.0", false},
};

TEST(WindowTest, FollowsTheInstallersExamples)
{
    for (const WindowCase &c : kWindow)
        EXPECT_EQ(hfxgen::window_accepts(c.installed, c.min, c.max), c.accepted)
            << c.installed << " in " << c.min << " .. " << c.max;
}

struct SurpriseCase {
    const char *min;
    const char *max;
    const char *description;  // "" when the window holds no surprise
};

const SurpriseCase kSurprises[] = {
    {"8.1.0", "8.1.10", "refuses 8.1.2, 8.1.9 and accepts 8.1.11"},
    {"8.1.0", "8.1.9", ""},
    {"7.6.0.2", "7.6.1.5", ""},
    {"7.9", "8.1", ""},
    // A shorter lower bound ends the comparison once it ends.
    {"8.1", "8.2.5", "accepts 8.2.6, 8.2.7 and 8.2.9"},
    // Majors of two digits compare as text: "10" sorts before "9".
    {"9.0", "10.0", "refuses 9.0, 9.1 and 10.0"},
    {"7.2.1", "7.2.1", ""},
};

TEST(WindowSurprises, ShowVersionsTheWindowDecidesAgainstItsNumbers)
{
    for (const SurpriseCase &c : kSurprises) {
        std::vector<hfxgen::WindowSurprise> found = hfxgen::window_surprises(c.min, c.max);
        EXPECT_EQ(hfxgen::describe_surprises(found), c.description) << c.min << " .. " << c.max;
        for (const hfxgen::WindowSurprise &s : found) {  // each one is really a surprise
            bool meant = hfxgen::compare_as_numbers(s.version, c.min) >= 0 &&
                         hfxgen::compare_as_numbers(s.version, c.max) <= 0;
            EXPECT_EQ(hfxgen::window_accepts(s.version, c.min, c.max), s.accepted);
            EXPECT_NE(s.accepted, meant) << s.version;
        }
    }
}

TEST(CompareAsNumbers, MissingPartsCountAsZero)
{
    EXPECT_EQ(hfxgen::compare_as_numbers("8.1", "8.1.0"), 0);
    EXPECT_EQ(hfxgen::compare_as_numbers("8.1.10", "8.1.9"), 1);
    EXPECT_EQ(hfxgen::compare_as_numbers("8.1.9", "8.1.10"), -1);
    EXPECT_EQ(hfxgen::compare_as_numbers("10.0", "9.0"), 1);
}

}  // namespace
