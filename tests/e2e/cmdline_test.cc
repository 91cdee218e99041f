// The command line: options, usage errors, information modes and the banner.
#include <gtest/gtest.h>

#include "harness.h"
#include "patches.h"
#include "product_host.h"

using namespace e2e;

namespace
{

struct UsageCase {
    std::vector<std::string> args;
    std::string err;  // standard error, before the usage text
};

}  // namespace

TEST(CommandLine, InformationModes)
{
    E2E_REQUIRE_HOSTS();
    FakeHost host;
    add_demo_installer(host);
    struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-help"}, expected("usage.txt")},
        {{"-h"}, expected("usage.txt")},
        // Help wins over everything after it, conflicts included.
        {{"-h", "-uninstall"}, expected("usage.txt")},
        {{"-readme", "-help"}, expected("usage.txt")},
        {{"-readme"}, expected("readme_console_form.txt")},
        {{"-r", "-disclaimer"}, expected("readme_console_form.txt")},
        {{"-disclaimer"}, "\nDISCLAIMER:\n-----------\nThis Stashwell patch is provided as is.\n"},
        {{"0", "-disclaimer", "0"},
         "\nDISCLAIMER:\n-----------\nThis Stashwell patch is provided as is.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        RunResult run = host.run(c.args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
    // No root was ever known and the runs were not silent: no log anywhere.
    EXPECT_FALSE(host.exists("/usr/zelvo/pack"));
}

TEST(CommandLine, UsageErrors)
{
    E2E_REQUIRE_HOSTS();
    FakeHost host;
    add_demo_installer(host);
    const std::string usage_error = "Invalid command-line usage\n";
    UsageCase cases[] = {
        {{"-bogus"}, "Invalid option '-bogus'\n" + usage_error},
        // Only whole, case-exact words are options; every bad one is reported.
        {{"-Force", "-forced", "-help"},
         "Invalid option '-Force'\nInvalid option '-forced'\n" + usage_error},
        {{"-create", "-uninstall"}, usage_error},
        {{"-uninstall", "-create"}, usage_error},
        {{"-uninstall", "-extractonly"}, usage_error},
        {{"-extractonly", "/tmp", "-uninstall"}, usage_error},
        {{"-swlpath"}, usage_error},
        // A conflict ends the parse at once: the invalid option before it is
        // never reported.
        {{"-bogus", "-create", "-uninstall"}, usage_error},
    };
    for (const UsageCase &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        RunResult run = host.run(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, expected("usage.txt"));
    }
}

TEST(CommandLine, SilentUsageErrorShowsNothingAndLogsAtTheDefaultRoot)
{
    E2E_REQUIRE_HOSTS();
    FakeHost host;
    add_demo_installer(host);
    RunResult run = host.run({"-silent", "-bogus"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(mask_times(run.log),
              "Start time: (TIME)\n\nlogParams: -silent -bogus \nInvalid option '-bogus'\n"
              "Invalid command-line usage\nEnd time: (TIME)\n");
}

TEST(CommandLine, SqlPatchHasNoUninstall)
{
    E2E_REQUIRE_HOSTS();
    FakeHost host;
    add_demo_installer(host, demo_patch(patch_header(), demo_files("plugin = \"SQL\"")));
    RunResult help = host.run({"-help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, expected("usage_sql.txt"));

    RunResult uninstall = host.run({"-uninstall"});
    EXPECT_EQ(uninstall.status, 1);
    EXPECT_EQ(uninstall.err, "Invalid option '-uninstall'\nInvalid command-line usage\n");
    EXPECT_EQ(uninstall.out, expected("usage_sql.txt"));
}

// Runs past the information modes: the banner (or not) and the logged
// command line.  Each run ends early: the disclaimer is declined, or only the
// file listing runs.
TEST(CommandLine, BannerAndLoggedParameters)
{
    E2E_REQUIRE_HOSTS();
    FakeHost host;
    add_product(host);
    host.add_installer(build_installer(product_patch()));
    const std::string declined =
        std::string(k_disclaimer) + "\nDo you acknowledge this disclaimer?   [y,n] (y) ";
    const std::string listing = "/usr/zelvo/stashwell/bin/catalogd\n"
                                "/usr/zelvo/stashwell/lib/libindex.so\n"
                                "/usr/zelvo/stashwell/scripts/install-98765.sh\n";
    struct {
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        {{}, banner() + declined, 1},
        {{"-uninstall"}, banner("uninstall by removing") + declined, 1},
        {{"-create", "-appliance", "0"}, banner() + declined, 1},
        {{"-force", "-hfx_files"}, listing, 0},  // force alone is quiet
        {{"-hfx_files"}, listing, 0},
        {{"-hfx_files", "-no_questions"},
         banner() + k_disclaimer +
             "\nRunning in silent or no_questions mode, assuming disclaimer is acknowledged.\n" +
             listing,
         0},
        // "-swlpath" takes the next word whatever it is: force is not set.
        {{"-swlpath", "-force"}, banner() + declined, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        RunResult run = host.run(c.args, {.stdin_text = "n\n"});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
    }

    RunResult silent = host.run({"-silent", "-hfx_files", "-swlpath", "/usr/zelvo", "0"});
    EXPECT_EQ(silent.status, 0);
    EXPECT_EQ(silent.out, "");
    EXPECT_EQ(silent.err, "");
    std::string log = mask_times(silent.log);
    std::string head =
        "Start time: (TIME)\n\nlogParams: -silent -hfx_files -swlpath /usr/zelvo 0 \n" + banner() +
        k_disclaimer;
    EXPECT_EQ(log.substr(log.size() - listing.size() - 17), listing + "End time: (TIME)\n");
    EXPECT_EQ(log.find(head), log.rfind("Start time"));
    EXPECT_EQ(host.mode("/usr/zelvo/pack"), 0700);
    EXPECT_EQ(host.mode("/usr/zelvo/pack/pack.history"), 0600);
}
