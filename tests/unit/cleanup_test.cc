// The one list of what a run removes however it ends: each entry once, the
// last added first; a dropped one never; and the ends that walk it.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "common/cleanup.h"
#include "common/interrupt.h"
#include "console/display.h"

namespace
{

std::string ran;

void first(void)
{
    ran += "first ";
}

void second(void)
{
    ran += "second ";
}

void third(void)
{
    ran += "third ";
}

}  // namespace

TEST(Cleanup, EachListedActionRunsOnceTheLastFirst)
{
    struct {
        const char *label;
        std::vector<void (*)(void)> added;
        std::vector<void (*)(void)> dropped;
        const char *expected;
    } cases[] = {
        {.label = "in reverse",
         .added = {first, second, third},
         .dropped = {},
         .expected = "third second first "},
        {.label = "added twice",
         .added = {first, second, first},
         .dropped = {},
         .expected = "second first "},
        {.label = "one dropped",
         .added = {first, second, third},
         .dropped = {second},
         .expected = "third first "},
        {.label = "dropped when not listed",
         .added = {first},
         .dropped = {third},
         .expected = "first "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ran.clear();
        for (auto action : c.added)
            cleanup_add(action);
        for (auto action : c.dropped)
            cleanup_drop(action);
        cleanup_run_all();
        EXPECT_EQ(ran, c.expected);
        cleanup_run_all();  // the list is empty afterwards
        EXPECT_EQ(ran, c.expected);
    }
}

// A signal noted inside a guarded stretch runs the list before it ends the
// run; the exit handler does the same at exit().
TEST(Cleanup, TheEndsOfARunWalkTheList)
{
    install_signal_handlers();
    EXPECT_EXIT(
        {
            cleanup_add([] { fputs("cleaned up before the signal\n", stderr); });
            guard_begin();
            raise(SIGTERM);
            guard_end();
        },
        testing::KilledBySignal(SIGTERM), "^cleaned up before the signal\n$");
    EXPECT_EXIT(
        {
            cleanup_add([] { fputs("cleaned up at exit\n", stderr); });
            atexit(do_before_exit);
            exit(3);
        },
        testing::ExitedWithCode(3), "cleaned up at exit\n$");
    EXPECT_DEATH(
        {
            guard_begin();
            guard_begin();
        },
        "guarded stretches do not nest");
}
