/*
 * Checks the version-text helpers against tables of worked cases: cutting a version into major,
 * minor, sub-part and qualifier, comparing two versions, comparing two qualifiers, reading a
 * number, and comparing versions that follow an underscore in static strings. Each table row is
 * run through one helper, and the input text is streamed into the failure message. Returned
 * strings are heap strings that text_or_none frees, and it maps a null return to "(none)". The
 * static-string tests set the global extraction settings first and reset them afterwards, because
 * those helpers report problems on the console and in a log.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "capture.h"
#include "console/display.h"
#include "product/versions.h"
#include "product_fixtures.h"
#include "state/state.h"

namespace
{

// Lets a null result compare as the text "(none)", which no real part can be. It also frees the
// returned string, and free of null does nothing.
std::string text_or_none(char *text)
{
    std::string result = text ? text : "(none)";
    free(text);
    return result;
}

}  // namespace

TEST(Versions, CuttingTable)
{
    struct {
        const char *text, *major, *minor, *sub, *qualifier;
    } cases[] = {
        {"7.6.0.2", "7.6", "0", "2", "(none)"},
        {"7.6", "7.6", "", "(none)", "(none)"},
        {"7.6.1", "7.6", "1", "(none)", "(none)"},
        {"6.5.2A", "6.5", "2", "(none)", "(none)"},
        {"6.5MP3", "6.5", "MP3", "(none)", "(none)"},
        {"6.5MP10", "6.5", "MP1", "0", "(none)"},
        {"7.0MP1Beta", "7.0", "MP1", "Beta", "(none)"},
        {"7.7Beta", "7.7", "", "(none)", "Beta"},
        {"7.7.0Beta2", "7.7", "0", "(none)", "Beta2"},
        {"7.6.0.2Alpha", "7.6", "0", "2", "Alpha"},
        {"7.6.0.10", "7.6", "0", "1", "(none)"},
        {"10.0.0.1", "10.", "", "(none)", "(none)"},
        // Further edges of the same rules.
        {"7.6.0.", "7.6", "0", "", "(none)"},  // sub-part present but empty
        {"7.6.", "7.6", "", "(none)", "(none)"},
        {"6.5MP", "6.5", "MP", "(none)", "(none)"},
        {"7.6.0.2MP1", "7.6", "MP1", "(none)", "(none)"},  // "MP" anywhere wins
        {"7.6BetaAlpha", "7.6", "", "(none)", "Alpha"},    // "Alpha" is looked for first
        {"6.5MP1Beta2", "6.5", "MP1", "Beta2", "(none)"},  // no qualifier in MP form
        {"7.6", "7.6", "", "(none)", "(none)"},
        {"MP3", "MP3", "", "(none)", "(none)"},  // three characters: nothing more
        {"7.", "(none)", "", "(none)", "(none)"},
        {"", "(none)", "", "(none)", "(none)"},
    };
    for (const auto &c : cases) {
        // Both start null, so parts that the cutting leaves unset read back as "(none)".
        char *sub = nullptr, *qualifier = nullptr;
        EXPECT_EQ(text_or_none(get_major_version(c.text)), c.major) << c.text;
        EXPECT_EQ(text_or_none(get_minor_version(c.text, &sub, &qualifier)), c.minor) << c.text;
        EXPECT_EQ(text_or_none(sub), c.sub) << c.text;
        EXPECT_EQ(text_or_none(qualifier), c.qualifier) << c.text;
    }
}

// Parts the text does not have leave the caller's pointers as they were.
TEST(Versions, MinorLeavesAbsentPartsUntouched)
{
    // The two marks give distinct addresses that must survive the call, because "7.6.1" has
    // neither a sub-part nor a qualifier.
    char sub_mark = 0, qualifier_mark = 0;
    char *sub = &sub_mark, *qualifier = &qualifier_mark;
    // Only the pointers matter here, so the minor result is freed at once.
    free(get_minor_version("7.6.1", &sub, &qualifier));
    EXPECT_EQ(sub, &sub_mark);
    EXPECT_EQ(qualifier, &qualifier_mark);
}

TEST(Versions, WorkedComparisons)
{
    struct {
        const char *a, *b;
        int result;
    } cases[] = {
        {"7.6.0.2", "7.6.0.2", 1},
        {"7.6.0.3", "7.6.0.2", 1},
        {"7.6.0.1", "7.6.0.2", 0},
        {"7.6.1", "7.6.0.2", 1},
        {"7.6.0.2", "7.6.1", 0},
        {"7.7", "7.6.1.2", 1},
        {"7.5.0.7", "7.6", 0},
        {"7.6.0", "7.6", 1},
        {"7.6", "7.6.0", 0},
        {"7.6.0.1", "7.6.0", 1},
        {"7.6.0", "7.6.0.1", 0},
        {"6.5MP4", "6.5MP3", 1},
        {"6.5MP3", "6.5MP4", 0},
        {"6.5.1", "6.5MP4", 1},
        {"6.5MP4", "6.5.1", 0},
        {"6.5MP4", "6.5", 1},
        {"6.5", "6.5MP4", 0},
        {"6.5MP10", "6.5MP1", 1},
        {"7.7", "7.7Beta", 1},
        {"7.7Beta", "7.7", 0},
        {"7.7Beta", "7.7Alpha", 1},
        {"7.6.0.2Beta", "7.6.0.2", 0},
        {"6.5.2A", "6.5.2", 1},
        {"6.5.2", "6.5.2A", 1},
        {"7.7.1", "7.7.x", 1},
        {"7.7.x", "7.7.1", 0},
        {"7.7.x", "7.7", 0},
        {"7.6.0.10", "7.6.0.9", 0},
        {"10.0", "9.0", 0},
        {"3.0", "7.6.0.2", 0},
        {"7.7.3", "7.6.0.2", 1},
        {"7.", "7.6", 0},
        {"7.6", "7.", 1},
        // Identical texts before any cutting, even without a major.
        {"7", "7", 1},
        {"", "", 1},
        {"7", "8", 0},
        // Rule 6: an empty minor against a lettered minor without "MP".
        {"7.7", "7.7.x", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_same_or_later_version(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

TEST(Versions, QualifierComparison)
{
    // A null qualifier counts as later than any named one, so "Beta" against none gives 0.
    struct {
        const char *qa, *qb;
        int result;
    } cases[] = {
        {nullptr, nullptr, 1}, {nullptr, "Beta", 1}, {"Beta", nullptr, 0}, {"Beta", "Alpha", 1},
        {"Alpha", "Beta", 0},  {"Beta2", "Beta", 1}, {"Beta", "Beta2", 0}, {"Beta", "Beta", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_same_or_later_version_qualifier(c.qa, c.qb), c.result)
            << (c.qa ? c.qa : "(none)") << " vs " << (c.qb ? c.qb : "(none)");
}

// Sub-part numbers beyond a long are parse errors: the comparison gives 0
// whichever side holds them.
TEST(Versions, NumberBeyondALongGivesZero)
{
    // Twenty-five nines after "MP1" make a sub-part far past LONG_MAX.
    std::string huge = "6.5MP1" + std::string(25, '9');
    EXPECT_EQ(is_same_or_later_version(huge.c_str(), "6.5MP10"), 0);
    EXPECT_EQ(is_same_or_later_version("6.5MP10", huge.c_str()), 0);
    // The same comparison with numbers that fit decides normally.
    EXPECT_EQ(is_same_or_later_version("6.5MP1999", "6.5MP10"), 1);
    EXPECT_EQ(is_same_or_later_version("6.5MP10", "6.5MP1999"), 0);

    long value = -1;
    // LONG_MAX itself still reads. The next string is one past a 64-bit LONG_MAX and gives 0.
    EXPECT_EQ(version_number(std::to_string(LONG_MAX).c_str(), &value), 1);
    EXPECT_EQ(value, LONG_MAX);
    EXPECT_EQ(version_number("9223372036854775808", &value), 0);
    struct {
        const char *text;
        long value;
    } numbers[] = {{"42", 42}, {"7x", 7}, {"x7", 0}, {"", 0}, {"-3", 0}, {" 5", 0}};
    for (const auto &n : numbers) {
        EXPECT_EQ(version_number(n.text, &value), 1) << n.text;
        EXPECT_EQ(value, n.value) << n.text;
    }
}

TEST(Versions, StaticStrings)
{
    // With this flag set, well-formed strings must leave stderr empty.
    g_extract_only = 1;  // messages are checked on the console here
    struct {
        const char *a, *b;
        int result;
    } cases[] = {
        {"Stashwell_7.6.0.3", "Stashwell_7.6.0.2", 1},
        {"Stashwell_7.6.0.1", "Stashwell_7.6.0.2", 0},
        {"DODAV_3.0", "Stashwell_3.0", 1},  // names are not compared
        {"A_B_7.0", "A_B_7.0", 1},
        // Cut at the first "_": the version of A_B_7.0 is B_7.0, whose major
        // "B_7" is greater than "7.0" as text.
        {"A_B_7.0", "A_7.0", 1},
        {"A_7.0", "A_B_7.0", 0},
    };
    for (const auto &c : cases) {
        // Collects whatever the call writes to file descriptor 2, so it can be checked as empty.
        Capture err(2);
        EXPECT_EQ(static_ver_same_or_later(c.a, c.b), c.result) << c.a << " vs " << c.b;
        EXPECT_EQ(err.text(), "") << c.a << " vs " << c.b;
    }
    g_extract_only = 0;
}

TEST(Versions, MalformedStaticStringIsReportedAndLogged)
{
    ScratchTree root;
    // Puts the log under the scratch tree, so take_log can read what was written.
    g_extract_location = root.path.data();
    struct {
        const char *a, *b, *reported;
    } cases[] = {
        {"Stashwell7.6", "Stashwell_7.6", "Stashwell7.6"},
        {"Stashwell_7.6", "Stashwell7.6", "Stashwell7.6"},
        {"first", "second", "first"},  // only the first malformed one
    };
    for (const auto &c : cases) {
        Capture out(1), err(2);
        // A side without "_" is malformed: the comparison gives 0 and reports only the first
        // malformed text, on stderr and in the log but not on stdout.
        EXPECT_EQ(static_ver_same_or_later(c.a, c.b), 0);
        std::string message = std::string("Internal error: version appears malformed in static "
                                          "string: ") +
                              c.reported + "\n";
        EXPECT_EQ(err.text(), message);
        EXPECT_EQ(out.text(), "");
        EXPECT_EQ(root.take_log(""), message);
    }
    // Clears the display state and the log location, so later tests do not write into this scratch
    // tree.
    display_reset_for_tests();
    g_extract_location = nullptr;
}
