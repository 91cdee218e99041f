#include "product/version_fit.h"

#include <cstring>

#include "product/versions.h"

enum { WINDOW_COPY = 8, WINDOW_POSITIONS = 7 };

// Minors match when equal as texts or both empty-or-0.
static int minors_match(const char *a, const char *b)
{
    int a_zero = !*a || strcmp(a, "0") == 0;
    int b_zero = !*b || strcmp(b, "0") == 0;
    return (a_zero && b_zero) || strcmp(a, b) == 0;
}

static int same_qualifier(const char *a, const char *b)
{
    if (!a || !b)
        return !a && !b;
    return strcmp(a, b) == 0;
}

// Both sub-parts present: 1 when the installed one is later, or equal and
// the qualifier rule holds.
static int sub_parts_pass(const version_parts *inst, const version_parts *target)
{
    int order;
    if (!order_sub_parts(inst->sub, target->sub, &order))
        return 0;
    if (order != 0)
        return order > 0;
    return is_same_or_later_version_qualifier(inst->qualifier, target->qualifier);
}

static int exact_test(const version_parts *inst, const version_parts *target)
{
    if (!inst->major || !target->major)
        return 0;
    if (strcmp(inst->major, target->major) != 0 || !minors_match(inst->minor, target->minor))
        return 0;
    if (!inst->sub && target->sub)
        return 0;
    if (inst->sub && !target->sub)
        return 1;
    if (!inst->sub)
        return same_qualifier(inst->qualifier, target->qualifier);
    return sub_parts_pass(inst, target);
}

int version_exact_fit(const char *installed, const char *target)
{
    version_parts inst, tgt;
    cut_version(installed, &inst);
    cut_version(target, &tgt);
    int passed = exact_test(&inst, &tgt);
    free_version_parts(&inst);
    free_version_parts(&tgt);
    return passed;
}

// The first WINDOW_COPY characters of `text`, NUL-filled.
static void window_copy(char *copy, const char *text)
{
    memset(copy, 0, WINDOW_COPY + 1);
    memcpy(copy, text, strnlen(text, WINDOW_COPY));
}

// Characters compare as signed bytes.
int version_window_fit(const char *installed, const char *min, const char *max)
{
    char ci[WINDOW_COPY + 1], cmin[WINDOW_COPY + 1], cmax[WINDOW_COPY + 1];
    window_copy(ci, installed);
    window_copy(cmin, min);
    window_copy(cmax, max);
    int above_min = 0, below_max = 0;
    for (int pos = 0; pos < WINDOW_POSITIONS; pos++) {
        signed char i = static_cast<signed char>(ci[pos]);
        signed char lo = static_cast<signed char>(cmin[pos]);
        signed char hi = static_cast<signed char>(cmax[pos]);
        if (!i || !lo)
            continue;
        if (!above_min) {
            if (i < lo)
                return 0;
            above_min = i > lo;
        }
        if (!below_max) {
            if (i > hi)
                return 0;
            below_max = i < hi;
        }
    }
    return 1;
}

// An empty or partial installed version (no major, as from a version line
// ending in a blank) agrees with every window up to its end: it must never
// pass that way.
int version_tests_pass(const char *installed, const char *target, const char *min, const char *max)
{
    if (!installed || strnlen(installed, 3) < 3)
        return 0;
    const char *underscore = strchr(target, '_');
    if (underscore && version_exact_fit(installed, underscore + 1))
        return 1;
    return version_window_fit(installed, min, max);
}
