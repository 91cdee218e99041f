// The session log: kept in memory until a root is known, written once, in
// order; fatal when it cannot be written.
#include <gtest/gtest.h>

#include "harness.h"
#include "patches.h"

using namespace e2e;

// A silent run that never settled a root still leaves its transcript, under
// the root given with -swlpath or the default root.
TEST(SessionLog, SilentHelpIsLoggedAtExit)
{
    E2E_REQUIRE_HOSTS();
    struct {
        std::vector<std::string> args;
        std::string log_path;
        std::string logged_args;
    } cases[] = {
        {{"-silent", "-help"}, "/usr/zelvo/pack/pack.history", "-silent -help "},
        {{"-help", "-silent", "-swlpath", "/srv/p"},
         "/srv/p/pack/pack.history",
         "-help -silent -swlpath /srv/p "},
        // An empty root is "/" like any other: only product detection's
        // momentary empty root holds the log back.
        {{"-help", "-silent", "-swlpath", ""}, "/pack/pack.history", "-help -silent -swlpath  "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.log_path);
        FakeHost host;
        add_demo_installer(host);
        RunResult run = host.run(c.args, {.log_path = c.log_path});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, expected("usage.txt"));  // the usage text is not silenced
        EXPECT_EQ(mask_times(run.log),
                  "Start time: (TIME)\n\nlogParams: " + c.logged_args + "\nEnd time: (TIME)\n");
    }
}

// A large pending readme reaches the log whole, exactly once, in order; a
// second run appends.
TEST(SessionLog, PendingTextReachesTheLogOnceInOrder)
{
    E2E_REQUIRE_HOSTS();
    FakeHost host;
    std::string notes(20000, 'n');
    Patch patch = demo_patch(patch_header());
    size_t at = patch.manifest.find("Restart the catalog after installing.");
    patch.manifest.replace(at, 37, notes);
    add_demo_installer(host, patch);

    RunResult first = host.run({"-silent", "-readme"});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, "");
    std::string readme = expected("readme_console_form.txt");
    readme.replace(readme.find("Restart the catalog after installing."), 37, notes);
    std::string one_run =
        "Start time: (TIME)\n\nlogParams: -silent -readme \n" + readme + "End time: (TIME)\n";
    EXPECT_EQ(mask_times(first.log), one_run);

    RunResult second = host.run({"-silent", "-readme"});
    EXPECT_EQ(mask_times(second.log), one_run + one_run);
}

TEST(SessionLog, UnwritableLogIsFatal)
{
    E2E_REQUIRE_HOSTS();
    FakeHost host;
    add_demo_installer(host);
    host.write("/usr/zelvo/pack/pack.history", "earlier runs\n", 0644);
    RunResult run = host.run({"-silent", "-help"}, {.uid = 65534, .gid = 65534});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "Cannot access /usr/zelvo/pack/pack.history, cannot continue\n");
    EXPECT_EQ(host.read("/usr/zelvo/pack/pack.history"), "earlier runs\n");
}

TEST(SessionLog, UncreatableLogDirectoryIsFatal)
{
    E2E_REQUIRE_HOSTS();
    FakeHost host;
    add_demo_installer(host);
    host.write("/srv/file", "x");
    RunResult run = host.run({"-silent", "-swlpath", "/srv/file/root"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "Cannot create /srv/file/root/pack, cannot continue\n");
}

// A root too long for the log's path buffer is never cut into another path:
// nothing is logged for it.
TEST(SessionLog, OverlongRootNeverOverrunsOrMisplacesTheLog)
{
    E2E_REQUIRE_HOSTS();
    FakeHost host;
    add_demo_installer(host);
    host.mkdir("/srv");
    std::string root = "/srv/" + std::string(1300, 'r');
    RunResult run = host.run({"-silent", "-help", "-swlpath", root});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected("usage.txt"));
    EXPECT_EQ(host.tree("/srv"), "d 0755 0 /srv\n");
    EXPECT_FALSE(host.exists("/usr/zelvo/pack"));
}
