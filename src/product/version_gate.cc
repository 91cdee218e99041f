/*
 * Decides whether this patch may go onto the installed product. check_swl_version may stop at the
 * hardware check, then reads the installed version and runs installed_version_fits, whose result
 * appliance_rule keeps or turns to 0 but never to 1. installed_version_fits prints the diagnostics
 * for unusable versions before the tests decide, and prints the failure report only when they
 * fail.
 */
#include "product/version_gate.h"

#include <cstring>

#include "common/checked.h"
#include "console/display.h"
#include "payload/payload.h"
#include "product/hardware.h"
#include "product/installed_version.h"
#include "product/version_fit.h"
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

static void show3(const char *first, const char *second, const char *third)
{
    display_err(first);
    display_err(second);
    display_err(third);
}

// Returns 1 at the first file-table entry whose version_tag is non-empty; with no entries, or with
// every tag empty, it returns 0.
static int any_version_tag(void)
{
    for (uint64_t i = 0; i < g_nFiles; i++) {
        if (*g_files[i].version_tag)
            return 1;
    }
    return 0;
}

// The messages that send a malformed version to the window test; they
// decide nothing by themselves.
static void report_unusable_versions(const char *installed, const char *target)
{
    // A non-null installed version under three characters has no major; returning here keeps the
    // target diagnostics from following that message.
    if (installed && strnlen(installed, 3) < 3) {
        show3("Error, system major version not found.\n System version: ", installed, "\n");
        return;
    }
    const char *target_version = strchr(target, '_');
    if (!target_version)
        show3("Internal error, target stashwell version is malformed.\nInstaller version: ", target,
              "\n");
    else if (installed && strnlen(target_version + 1, 3) < 3)
        show3("Internal error, major version not found.\nInstaller version: ", target_version + 1,
              "\n");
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

int installed_version_fits(const char *installed, const char *target, const char *min,
                           const char *max)
{
    report_unusable_versions(installed, target);
    if (version_tests_pass(installed, target, min, max))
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
    // With -appliance the tests' result stands, so a storage-appliance patch that failed them
    // still returns 0.
    if (g_appliance_flag)
        return result;
    display_err_fmt("Cannot install this HFX. Please refer to %s to resolve this issue.\n\n",
                    g_support_article_url);
    display_err("Exiting...\n");
    return 0;
}

int check_swl_version(void)
{
    // The hardware check runs only when some file carries a version tag and the patch is none of
    // the add-in, appliance and storage-appliance kinds.
    if (any_version_tag() && !g_swladdin && !g_app && !g_cofferapp && !check_hardware())
        return 0;
    const char *installed = get_swl_version();
    int result = installed_version_fits(installed, g_target_sw_version, g_target_sw_version_min,
                                        g_target_sw_version_max);
    return appliance_rule(result, installed);
}
