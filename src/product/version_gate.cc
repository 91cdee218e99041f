#include "product/version_gate.h"

#include <cstring>

#include "common/checked.h"
#include "console/display.h"
#include "payload/payload.h"
#include "product/hardware.h"
#include "product/installed_version.h"
#include "product/versions.h"
#include "state/state.h"

// The build may name another article with -DHFX_SUPPORT_ARTICLE_URL=...
#ifndef HFX_SUPPORT_ARTICLE_URL
#define HFX_SUPPORT_ARTICLE_URL "https://support.telvarin.example/kb/appliance-hfx-install"
#endif
const char *const g_support_article_url = HFX_SUPPORT_ARTICLE_URL;

// The first product release whose appliances take patches through their own
// update path only.
static const char k_appliance_update_release[] = "7.6.0.2";

enum { WINDOW_COPY = 8, WINDOW_POSITIONS = 7 };

static void show3(const char *first, const char *second, const char *third)
{
    display_err(first);
    display_err(second);
    display_err(third);
}

static int any_version_tag(void)
{
    for (uint64_t i = 0; i < g_nFiles; i++) {
        if (*g_files[i].version_tag)
            return 1;
    }
    return 0;
}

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

// The first WINDOW_COPY characters of `text`, NUL-filled.
static void window_copy(char *copy, const char *text)
{
    memset(copy, 0, WINDOW_COPY + 1);
    memcpy(copy, text, strnlen(text, WINDOW_COPY));
}

// Characters compare as signed bytes; a position where the installed
// version or the lower bound has ended decides nothing.
static int window_test(const char *installed, const char *min, const char *max)
{
    if (!installed)
        return 0;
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

// The exact test with the messages that send a malformed version to the
// window test.  1 on a pass, 0 when the window must decide.
static int exact_test_of(const char *installed, const char *target)
{
    version_parts inst = {}, tgt = {};
    if (installed) {
        cut_version(installed, &inst);
        if (!inst.major) {
            show3("Error, system major version not found.\n System version: ", installed, "\n");
            free_version_parts(&inst);
            return 0;
        }
    }
    const char *target_version = strchr(target, '_');
    int passed = 0;
    if (!target_version) {
        show3("Internal error, target stashwell version is malformed.\nInstaller version: ", target,
              "\n");
    } else if (installed) {
        cut_version(target_version + 1, &tgt);
        if (!tgt.major)
            show3("Internal error, major version not found.\nInstaller version: ",
                  target_version + 1, "\n");
        else
            passed = exact_test(&inst, &tgt);
    }
    free_version_parts(&inst);
    free_version_parts(&tgt);
    return passed;
}

static void failure_report(const char *installed, const char *target)
{
    display_err("\nERROR:\nInstalled version does not match version of this hfxinstaller\n");
    display_err("Installed version: ");
    if (installed)
        display_err(installed);
    display_err("  Expected version: ");
    display_err(target);
    display_err("\n");
    display_err("\nThis HFX has FAILED to install.  Exiting...\n");
}

// An empty or partial installed version (no major, as from a version line
// ending in a blank) agrees with every window up to its end: it must never
// pass that way.
static int has_major(const char *installed)
{
    if (!installed)
        return 0;
    version_parts parts = {};
    cut_version(installed, &parts);
    int found = parts.major != nullptr;
    free_version_parts(&parts);
    return found;
}

int installed_version_fits(const char *installed, const char *target, const char *min,
                           const char *max)
{
    if (exact_test_of(installed, target) ||
        (has_major(installed) && window_test(installed, min, max)))
        return 1;
    failure_report(installed, target);
    return 0;
}

int appliance_rule(int result, const char *installed)
{
    int held = g_cofferapp || (result && g_on_appliance && installed &&
                               is_same_or_later_version(installed, k_appliance_update_release));
    if (!held)
        return result;
    display_out("\n");
    if (g_appliance_flag)
        return result;
    display_err_fmt("Cannot install this HFX. Please refer to %s to resolve this issue.\n\n",
                    g_support_article_url);
    display_err("Exiting...\n");
    return 0;
}

int check_swl_version(void)
{
    if (any_version_tag() && !g_swladdin && !g_app && !g_cofferapp && !check_hardware())
        return 0;
    const char *installed = get_swl_version();
    int result = installed_version_fits(installed, g_target_sw_version, g_target_sw_version_min,
                                        g_target_sw_version_max);
    return appliance_rule(result, installed);
}
