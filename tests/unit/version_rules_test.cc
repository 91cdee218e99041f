/*
 * Tests the version helpers used for plugin and appliance files. They cover reading a leading
 * integer and an "HFX" marker number, splitting a version into its third field and the rest,
 * comparing rests, the appliance and general comparisons that print "not compatible" on a
 * mismatch, and the prompt for a file that already carries a patch. Tests that print use the
 * VersionRulesOutput fixture, which zeros the force, silent and no-questions flags around each
 * test and holds g_extract_only at 1 while it runs. capture's second argument supplies the answers
 * the prompt reads.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "plugins/version_rules.h"
#include "state/state.h"
#include "table_fixture.h"

namespace
{

// Keeps the option flags and the session log out of other tests' way.
struct VersionRulesOutput : ::testing::Test {
    void SetUp() override
    {
        g_extract_only = 1;
        g_force = g_silent = g_no_questions = 0;
    }
    void TearDown() override
    {
        g_extract_only = 0;
        g_force = g_silent = g_no_questions = 0;
    }
};

std::string not_compatible(const std::string &kept, const std::string &path)
{
    return "This HFX is not compatible with the version: " + kept + " From file: " + path + "\n";
}

std::string bad_static(const std::string &path)
{
    return "Critical error while processing static string of file: " + path + "\n";
}

// A sentinel address. MinorVersionSplit starts rest pointing here, so a rest that still equals
// this address was never set by the split and must not be freed.
const char k_unset[] = "unset";

}  // namespace

TEST(VersionRules, LeadingInt32)
{
    struct {
        const char *text;
        int ok;
        int32_t value;
    } cases[] = {
        {"12", 1, 12},
        {"  7x", 1, 7},
        {"-3_", 1, -3},
        {"+4", 1, 4},
        {"abc", 1, 0},
        {"", 1, 0},
        {"2147483647", 1, INT32_MAX},
        {"-2147483648", 1, INT32_MIN},
        {"2147483648", 0, -1},
        {"-2147483649", 0, -1},
        {"99999999999999999999999", 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Preset to -1 so the out-of-range rows show that value is left untouched when ok is 0.
        // Leading blanks and a sign are accepted, and text with no digits still succeeds with 0.
        int32_t value = -1;
        EXPECT_EQ(leading_int32(c.text, &value), c.ok);
        EXPECT_EQ(value, c.value);
    }
}

TEST(VersionRules, HfxMarkerNumber)
{
    struct {
        const char *text;
        int counted;
        int32_t number;
    } cases[] = {
        {"@(#) DODAV_3.1_HFX12_PET1", 1, 12},
        {"HFX 7_", 1, 7},
        {"HFX-3_x", 1, -3},
        {"HFXabc_x", 1, 0},         // not a number: 0, which never counts as a patch
        {"HFX1_HFX2_", 1, 1},       // the first "HFX" decides
        {"HFX5 and later_", 1, 5},  // any "_" after "HFX" will do
        {"@(#) DODAV_3.1 HFX59", 0, -1},
        {"x_HFX59", 0, -1},  // the "_" stands before "HFX"
        {"no tag_", 0, -1},
        {"HFX99999999999_", 1, INT32_MAX},
        {"HFX-99999999999_", 1, INT32_MIN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Rows that are not counted leave the -1 in place. Out-of-range numbers are counted and
        // clamped, so "HFX99999999999_" gives INT32_MAX, where leading_int32 rejects the same
        // digits.
        int32_t number = -1;
        EXPECT_EQ(hfx_marker_number(c.text, &number), c.counted);
        EXPECT_EQ(number, c.number);
    }
}

TEST(VersionRules, MinorVersionSplit)
{
    struct {
        const char *text;
        const char *part;  // null: no part
        const char *rest;  // k_unset: left as set
    } cases[] = {
        {"3.1.2.4", "2", "4"},        {"3.1.2", "2", k_unset},      {"3.0", "", k_unset},
        {"10.1.2", nullptr, k_unset}, {"3.1", "", k_unset},         {"", "", k_unset},
        {"3.1.", "", k_unset},        {"3.1.2.", "2", ""},          {"3.1.2.4.7\n", "2", "4.7\n"},
        {"3.1.x.beta", "x", "beta"},  {"3.1.2_HFX5", "2", k_unset}, {"abcd", nullptr, k_unset},
    };
    // Both splitters must agree on every row. The part is the third dot field, ending at a dot or
    // "_", and rest is set only when a fourth field follows. For example, "3.1.2.4.7\n" gives part
    // "2" and rest "4.7\n". "10.1.2" and "abcd" give no part at all, while "3.0" and "" give an
    // empty part.
    for (auto split : {get_dodav_minor_version, get_pbx_minor_version}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.text);
            char *rest = const_cast<char *>(k_unset);
            char *part = split(c.text, &rest);
            if (c.part) {
                ASSERT_NE(part, nullptr);
                EXPECT_STREQ(part, c.part);
            } else {
                EXPECT_EQ(part, nullptr);
            }
            EXPECT_STREQ(rest, c.rest);
            // Both results are heap strings the caller frees. rest is freed only when the split
            // replaced the sentinel.
            if (rest != k_unset)
                free(rest);
            free(part);
        }
    }
}

TEST(VersionRules, Rests)
{
    struct {
        const char *target, *file;
        int same, fits;
    } cases[] = {
        {nullptr, "1", 1, 0},       {nullptr, nullptr, 1, 1}, {nullptr, nullptr, 0, 0},
        {"4", nullptr, 0, 1},       {"4", "4", 1, 1},         {"4", "3", 1, 1},
        {"4", "5", 1, 0},           {"4", "4", 0, 0},         {"b", "b", 0, 1},
        {"b", "c", 1, 0},           {"4", "a", 1, 0},         {"a", "4", 1, 0},
        {"10", "9", 1, 1},          {"-1", "-2", 1, 1},       {"4", "99999999999", 1, 0},
        {"99999999999", "1", 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.target ? c.target : "(none)") + " / " +
                     (c.file ? c.file : "(none)"));
        // With same set, numeric rests fit when the file's number is not above the target's: 4/3
        // fits and 4/5 fails. 10/9 fits, so the comparison is numeric. A number and a letter never
        // fit, and a value beyond int32 on either side fails. With same clear, equal text fits
        // ("b"/"b"), and two nulls fit only when same is set.
        EXPECT_EQ(rests_acceptable(c.target, c.file, c.same), c.fits);
    }
}

TEST_F(VersionRulesOutput, ApplianceRule)
{
    const char path[] = "/app/lib/libdodav.so";
    struct {
        const char *target, *kept;
        int fits;
    } cases[] = {
        {"DODAV_3.0", "@(#) DODAV_3.0\n", 1},
        {"DODAV_3.0", "@(#) DODAV_3.1.2\n", 0},
        {"DODAV_3.1.2", "@(#) DODAV_3.1.2\n", 1},
        {"DODAV_3.1.2", "@(#) DODAV_3.1.3\n", 0},
        {"DODAV_3.1.2", "@(#) DODAV_3.1.2.1\n", 0},
        {"DODAV_3.1.2", "@(#) DODAV_3.1.1\n", 0},  // parts must be the same
        {"DODAV_3.1.2", "@(#) DODAV_3.0\n", 1},    // a file without a part passes
        {"DODAV_3.1.2.5", "@(#) DODAV_3.1.2.4\n", 1},
        {"DODAV_3.1.2.5", "@(#) DODAV_3.1.2.5\n", 1},
        {"DODAV_3.1.2.5", "@(#) DODAV_3.1.2.6\n", 0},
        {"DODAV_3.1.2.5", "@(#) DODAV_3.1.3.1\n", 0},  // other part
        {"DODAV_3.1.2.5", "@(#) DODAV_3.1.2\n", 1},    // no rest in the file
        {"DODAV_3.1.a", "@(#) DODAV_3.1.a\n", 1},
        {"DODAV_3.1.a", "@(#) DODAV_3.1.b\n", 0},
        // Lettered rests are compared as whole texts, the line end included;
        // only they count, not the parts.
        {"DODAV_3.1.a.x", "@(#) DODAV_3.1.b.x", 1},
        {"DODAV_3.1.a.x", "@(#) DODAV_3.1.b.x\n", 0},
        {"DODAV_10.1.2", "@(#) DODAV_3.1.2\n", 0},  // no part in the target
        {"DODAV_10.1.2", "@(#) DODAV_10.1.2\n", 1},
        {"DODAV_3.1.2.5", "@(#) DODAV_3.1.2.99999999999\n", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.target) + " / " + c.kept);
        Outcome run = capture([&] { return dodav_version_comparison(c.kept, path, c.target); });
        EXPECT_EQ(run.result, c.fits);
        // The mismatch message repeats the kept string exactly as given, trailing newline
        // included.
        EXPECT_EQ(run.err, c.fits ? "" : not_compatible(c.kept, path));
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(VersionRulesOutput, ApplianceRuleMalformed)
{
    // A target without "_" is an internal error. A kept string whose version lacks the "DODAV_"
    // form gets the critical static-string message instead. Both give 0.
    Outcome target =
        capture([] { return dodav_version_comparison("@(#) DODAV_3.0\n", "/p", "3.0"); });
    EXPECT_EQ(target.result, 0);
    EXPECT_EQ(target.err, "Internal error: target DODAV version appears malformed, version: 3.0\n");
    Outcome kept =
        capture([] { return dodav_version_comparison("@(#) DODAV3.0\n", "/p", "DODAV_3.0"); });
    EXPECT_EQ(kept.result, 0);
    EXPECT_EQ(kept.err, bad_static("/p"));
}

TEST_F(VersionRulesOutput, GeneralComparison)
{
    const char path[] = "/opt/addin/TelvSWLAddIn.dll";
    struct {
        const char *target, *kept;
        int result;
        std::string err;
    } cases[] = {
        {"SWVC_4.2.1", "Implementation-Version: SWVC_4.2.1\n", 1, ""},
        {"SWVC_4.2.1", "Implementation-Version: SWVC_4.2.0\n", 1, ""},
        {"SWVC_4.2.1", "Implementation-Version: SWVC_4.3.0\n", 0,
         not_compatible("Implementation-Version: SWVC_4.3.0\n", path)},
        {"SWVC_4.2.1", "Implementation-Version: 4.2.1\n", 0, bad_static(path)},
        {"SWVC4.2.1", "Implementation-Version: SWVC_4.2.1\n", 0,
         "Internal error: target version appears malformed, version: SWVC4.2.1\n"},
    };
    // Same rule shape for a general plugin: a file version equal to or below SWVC_4.2.1 passes and
    // 4.3.0 fails. A kept string with no "SWVC_" form gets bad_static, and a target without "_"
    // gets the internal-error message.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kept);
        Outcome run =
            capture([&] { return plugin_version_comparison_for_target(c.kept, path, c.target); });
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.err, c.err);
    }
    // The public form compares with the patch's target, "8.1.0" in the unit
    // tests' table, which has no "_".
    fileDef file = {};
    Outcome run = capture([&] { return plugin_version_comparison(&file, "x_8.1.0\n", path); });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.err, "Internal error: target version appears malformed, version: 8.1.0\n");
}

TEST_F(VersionRulesOutput, AlreadyPatchedVerdict)
{
    const std::string message =
        "\nFile: /p/f is already an HFX.\nIt contains static string: @(#) X_HFX3_a\n";
    const std::string rerun = "Re-run with force option to continue and overwrite file.\n";
    const std::string question = "\nWould you like to continue?  [y,n] (y) ";
    struct {
        const char *name;
        int force, silent, no_questions;
        const char *answers;
        int result;
        std::string out, err;
    } cases[] = {
        {"force", 1, 0, 0, "", 1, "", message},
        {"force wins over silent", 1, 1, 0, "", 1, "", ""},
        {"silent", 0, 1, 0, "", 0, "", ""},
        {"no questions", 0, 0, 1, "", 0, "", message + rerun},
        {"yes", 0, 0, 0, "y\n", 1, question, message},
        {"empty answer is yes", 0, 0, 0, "\n", 1, question, message},
        {"no", 0, 0, 0, "n\n", 0, question, message},
    };
    // Outcomes by row: force always continues and wins over silent. Silent alone stops and prints
    // nothing. No-questions stops and adds the re-run hint. Otherwise the question goes to stdout,
    // and an empty answer counts as yes. The fixture's TearDown clears these flags after the last
    // row.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_force = c.force;
        g_silent = c.silent;
        g_no_questions = c.no_questions;
        Outcome run =
            capture([] { return hfx_already_patched("/p/f", "@(#) X_HFX3_a"); }, c.answers);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}
