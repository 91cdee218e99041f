/*
 * Checks the console display layer. Text shown before the product root is known is held back, then
 * written to the session log once the root is set. The silent and extract-only switches separate
 * echoing from logging, the default root follows whichever patch-kind flag is set, and the time
 * stamp matches strftime. The tests share globals such as g_extract_location, so each one clears
 * them and calls display_reset_for_tests before its scratch root, whose buffer that global points
 * into, goes away.
 */
#include <gtest/gtest.h>

#include "scratch.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "capture.h"
#include "console/display.h"
#include "driver/driver.h"
#include "state/state.h"

namespace
{

// A product root whose session log a test reads back.
struct ScratchRoot : Scratch {
    std::string log() const { return read("/pack/pack.history"); }
};

}  // namespace

TEST(Display, PendingTextReachesTheLogOnceWhenTheRootIsKnown)
{
    ScratchRoot root;
    Capture out(1);
    // A set second argument keeps the text out of the echo, so only one and three reach stdout;
    // with no root yet, neither call creates the log.
    display("one\n", 0, 0);
    display("two\n", 1, 0);
    EXPECT_FALSE(std::ifstream(root.path + "/pack/pack.history").good());
    g_extract_location = root.path.data();
    display("three\n", 0, 0);
    display("four\n", 1, 0);
    // Both pending lines are flushed ahead of the new ones, each exactly once and in call order.
    EXPECT_EQ(root.log(), "one\ntwo\nthree\nfour\n");
    EXPECT_EQ(out.text(), "one\nthree\n");
    // Drops pending text and log state so the next test starts fresh; the global is cleared
    // because it points into root.path, which dies with this test.
    display_reset_for_tests();
    g_extract_location = nullptr;
}

// The root is emptied for a moment by product detection: the log waits.
// Only the empty root of product detection holds the log back.
TEST(Display, DetectionRootKeepsTheTextPending)
{
    ScratchRoot root;
    // The detection root counts as no root yet, so this line stays pending instead of being
    // written anywhere.
    g_extract_location = g_detection_root;
    display("while empty\n", 1, 0);
    g_extract_location = root.path.data();
    display("after\n", 1, 0);
    EXPECT_EQ(root.log(), "while empty\nafter\n");
    display_reset_for_tests();
    g_extract_location = nullptr;
}

TEST(Display, SilentEchoesNothingExtractOnlyLogsNothing)
{
    ScratchRoot root;
    g_extract_location = root.path.data();
    {
        Capture out(1), err(2);
        // Silent stops the echo on both streams, with a third argument of 1 selecting stderr, but
        // the log still gets both lines.
        g_silent = 1;
        display("quiet\n", 0, 0);
        display("quiet error\n", 0, 1);
        g_silent = 0;
        EXPECT_EQ(out.text(), "");
        EXPECT_EQ(err.text(), "");
    }
    EXPECT_EQ(root.log(), "quiet\nquiet error\n");
    display_reset_for_tests();
    g_extract_location = nullptr;

    ScratchRoot other;
    // Extract-only writes no log even with a root set.
    g_extract_only = 1;
    g_extract_location = other.path.data();
    display("not kept\n", 0, 0);
    EXPECT_FALSE(std::ifstream(other.path + "/pack/pack.history").good());
    g_extract_only = 0;
    g_extract_location = nullptr;
}

TEST(Display, DefaultRootFollowsThePatchKind)
{
    struct {
        int32_t *flag;
        const char *root;
    } cases[] = {
        {nullptr, "/usr/zelvo"},
        {&g_app, "/inst/patch/appliance/backup"},
        {&g_cofferapp, "/inst/patch/appliance/backup"},
        {&g_vcenter, "/var/TELVswvcPlugin"},
        {&g_swladdin, "/usr/zelvo"},
    };
    for (const auto &c : cases) {
        // Each flag is cleared after its case so the next case sees only its own; the first case
        // sets none and gets the generic root.
        if (c.flag)
            *c.flag = 1;
        EXPECT_STREQ(get_default_extract_location(), c.root);
        if (c.flag)
            *c.flag = 0;
    }
}

TEST(Display, LocalTimeFormat)
{
    // The stamp is heap-allocated and freed by the caller; it looks like (03/07/24 09:05:01).
    char *stamp = get_local_time();
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        stamp, "\\([0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\)"))
        << stamp;
    free(stamp);
}

// The stamp is written without strftime; it must match strftime's digits.
TEST(Display, TimeStampMatchesStrftime)
{
    struct {
        const char *label;
        int date[6];  // year, month (1-12), day, hour, minute, second
    } cases[] = {
        {.label = "a date this century", .date = {2024, 3, 7, 9, 5, 1}},
        {.label = "the last second of a year", .date = {1999, 12, 31, 23, 59, 59}},
        {.label = "the first of a century", .date = {2000, 1, 1, 0, 0, 0}},
        {.label = "the epoch", .date = {1970, 1, 1, 0, 0, 0}},
        {.label = "a leap second", .date = {2016, 12, 31, 23, 59, 60}},
        {.label = "a year before 1900", .date = {1899, 6, 15, 12, 30, 45}},
        {.label = "a year past 9999", .date = {12345, 10, 10, 10, 10, 10}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        struct tm local = {};
        // The years before 1900 and past 9999 check that the stamp's two-digit year agrees with
        // strftime wherever the year lies.
        local.tm_year = c.date[0] - 1900;
        local.tm_mon = c.date[1] - 1;
        local.tm_mday = c.date[2];
        local.tm_hour = c.date[3];
        local.tm_min = c.date[4];
        local.tm_sec = c.date[5];
        char expected[TIME_STAMP_SIZE] = "", stamp[TIME_STAMP_SIZE] = "";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-y2k"  // the log's stamp has a two-digit year
        // strftime returns 19, the stamp's length without its NUL, so TIME_STAMP_SIZE must hold at
        // least 20; 2024-03-07 09:05:01 gives (03/07/24 09:05:01).
        ASSERT_EQ(strftime(expected, sizeof expected, "(%m/%d/%y %H:%M:%S)", &local), 19u);
#pragma GCC diagnostic pop
        // A return of 1 reports that the stamp was written.
        EXPECT_EQ(format_time_stamp(&local, stamp), 1);
        EXPECT_STREQ(stamp, expected);
    }
}

TEST(RemoveEndPathSeparator, Table)
{
    // Per the table, one trailing separator is dropped only when another separator comes before
    // it.
    const char *cases[][2] = {
        {"/usr/zelvo/", "/usr/zelvo"},
        {"/usr/zelvo//", "/usr/zelvo/"},  // only the last one goes
        {"/", "/"},
        {"abc/", "abc/"},  // a lone separator at the end stays
        {"a/b/", "a/b"},
        {"/usr/zelvo", "/usr/zelvo"},
        {"", ""},
    };
    for (auto &c : cases) {
        // The copy gives the function a writable buffer, since it trims g_extract_location in
        // place.
        std::string text = c[0];
        g_extract_location = text.data();
        remove_end_pathseparator();
        EXPECT_STREQ(g_extract_location, c[1]) << c[0];
    }
    g_extract_location = nullptr;
}
