/*
 * Keeps a fixed-size list of cleanup actions without duplicates, which cleanup_run_all empties by
 * calling them newest first.
 */
#include "common/cleanup.h"

#include <cstdio>
#include <cstdlib>

namespace
{

// A run has at most one entry of each kind at a time.
constexpr int k_slots = 8;

void (*listed[k_slots])(void);
int count;

int index_of(void (*action)(void))
{
    for (int i = 0; i < count; i++)
        if (listed[i] == action)
            return i;
    return -1;
}

}  // namespace

void cleanup_add(void (*action)(void))
{
    if (index_of(action) >= 0)
        return;
    if (count == k_slots) {
        fputs("hfxinstaller: internal error: too many cleanups listed\n", stderr);
        abort();
    }
    listed[count++] = action;
}

void cleanup_drop(void (*action)(void))
{
    int at = index_of(action);
    if (at < 0)
        return;
    // Shifting keeps the remaining entries in the order they were added, which the newest-first
    // walk relies on.
    for (int i = at; i + 1 < count; i++)
        listed[i] = listed[i + 1];
    count--;
}

void cleanup_run_all(void)
{
    while (count > 0) {
        // The entry is taken off before the call, so an action that exits into a second
        // cleanup_run_all is not run twice.
        void (*action)(void) = listed[--count];
        action();
    }
}

void cleanup_reset_for_tests(void)
{
    count = 0;
}
