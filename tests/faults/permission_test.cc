// Permissions: runs as an unprivileged user, as root without the capabilities
// that override file modes, over a read-only mount and over immutable files.
// Every refusal says why, and nothing in the product, the record or the
// backup directory changes.
#include <gtest/gtest.h>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>

#include "fault_host.h"
#include "harness.h"
#include "product_host.h"

using namespace e2e;
using namespace faults;

namespace
{

// Root that cannot override file modes or ownership.
const std::vector<std::string> k_no_override = {
    "/usr/bin/setpriv", "--inh-caps=-all",
    "--bounding-set=-dac_override,-dac_read_search,-fowner,-chown,-linux_immutable", "--"};

// The part of the host a run must leave alone, as text.
// The lock of install and uninstall runs, and the store directory made for
// it, are the installer's own, as is the session log.
std::string picture(const FakeHost &host)
{
    std::string text = host.tree("/usr/zelvo/stashwell");
    if (host.exists("/usr/zelvo/pack/HFX")) {
        std::istringstream lines(host.tree("/usr/zelvo/pack/HFX"));
        for (std::string line; std::getline(lines, line);)
            if (line != "d 0700 0 /usr/zelvo/pack/HFX" &&
                line.find(" /usr/zelvo/pack/HFX/hfxinstaller.lock") == std::string::npos)
                text += line + "\n";
    }
    text += host.read(k_record);
    for (const char *file : {k_catalogd, k_libindex})
        text += host.read(file);
    return text;
}

void chattr(const FakeHost &host, const char *flag, const std::string &path)
{
    std::string command =
        "/usr/bin/chattr " + std::string(flag) + " '" + host.host_path(path) + "' 2>/dev/null";
    ASSERT_EQ(system(command.c_str()), 0) << "chattr " << flag << " " << path;
}

struct Case {
    const char *what;
    bool installed_first;
    Args args;
    std::function<void(FakeHost &)> arrange;  // takes the right away
    std::function<void(FakeHost &)> undo;     // gives it back before cleanup
    RunOptions options;
    int status;
    std::string message;  // must appear on stderr
};

void nothing(FakeHost &) {}

// Hands the product's files to `uid`, so that only the owner may write them.
void give_to(FakeHost &host, int uid)
{
    for (const char *file : {k_catalogd, k_libindex})
        ASSERT_EQ(chown(host.host_path(file).c_str(), uid, uid), 0);
}

std::vector<Case> cases()
{
    auto log_for_nobody = [](FakeHost &host) {
        host.write("/usr/zelvo/pack/pack.history", "", 0600);
        ASSERT_EQ(chown(host.host_path("/usr/zelvo/pack/pack.history").c_str(), k_nobody, k_nobody),
                  0);
    };
    const std::string not_writable =
        "Unable to open /usr/zelvo/stashwell/bin/catalogd for writing. Cannot proceed.\n";
    return {
        {"unprivileged user, no session log",
         false,
         k_install,
         nothing,
         nothing,
         {.uid = k_nobody, .gid = k_nobody},
         255,
         "Cannot open /usr/zelvo/pack/pack.history for writing, cannot continue\n"},
        {"unprivileged user installs",
         false,
         k_install,
         log_for_nobody,
         nothing,
         {.uid = k_nobody, .gid = k_nobody},
         1,
         not_writable},
        {"unprivileged user uninstalls",
         true,
         k_uninstall,
         log_for_nobody,
         nothing,
         {.uid = k_nobody, .gid = k_nobody},
         1,
         std::string("\nCannot uninstall, saved files for this hfx do not exist at ") +
             k_backup_dir + ".\n"},
        {"root without mode overrides installs",
         false,
         k_install,
         [](FakeHost &host) { give_to(host, k_nobody); },
         nothing,
         {.wrapper = k_no_override},
         1,
         not_writable},
        {"root without mode overrides uninstalls",
         true,
         k_uninstall,
         [](FakeHost &host) { give_to(host, k_nobody); },
         nothing,
         {.wrapper = k_no_override},
         1,
         "Cannot write destination file /usr/zelvo/stashwell/bin/catalogd for uninstall\n"},
        {"immutable destination, install",
         false,
         k_install,
         [](FakeHost &host) { chattr(host, "+i", k_catalogd); },
         [](FakeHost &host) { chattr(host, "-i", k_catalogd); },
         {},
         1,
         not_writable},
        {"immutable destination, uninstall",
         true,
         k_uninstall,
         [](FakeHost &host) { chattr(host, "+i", k_catalogd); },
         [](FakeHost &host) { chattr(host, "-i", k_catalogd); },
         {},
         1,
         "Cannot write destination file /usr/zelvo/stashwell/bin/catalogd for uninstall\n"},
    };
}

void run_case(const Case &c)
{
    SCOPED_TRACE(c.what);
    ProductCase product = several_files();
    FakeHost host;
    lay_out(host, product);
    if (c.installed_first) {
        ASSERT_EQ(host.run(k_install).status, 0);
    }
    c.arrange(host);
    std::string before = picture(host);
    RunResult run = host.run(c.args, c.options);
    c.undo(host);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(losses(host, product), std::vector<std::string>{});
    EXPECT_EQ(exposed_or_stray(host), std::vector<std::string>{});
    if (run.status != 0) {
        EXPECT_EQ(picture(host), before) << "a refused run changed the host";
    }
}

}  // namespace

TEST(Permissions, EveryRefusalSaysWhyAndChangesNothing)
{
    std::string why;
    if (!fault_tools(&why))
        GTEST_SKIP() << why;
    for (const Case &c : cases())
        run_case(c);
}

TEST(Permissions, ReadOnlyProductDirectory)
{
    std::string why;
    if (!fault_tools(&why))
        GTEST_SKIP() << why;
    for (bool installed_first : {false, true}) {
        ProductCase product = several_files();
        FakeHost host;
        lay_out(host, product);
        if (installed_first) {
            ASSERT_EQ(host.run(k_install).status, 0);
        }
        std::string before = picture(host);
        RunResult run;
        {
            Mounted frozen = Mounted::read_only(host.host_path("/usr/zelvo/stashwell/lib"));
            ASSERT_TRUE(frozen.ok());
            run = host.run(installed_first ? k_uninstall : k_install);
        }
        EXPECT_EQ(run.status, 1);
        std::string why_not =
            installed_first ? "Cannot write destination file " : "Unable to open ";
        EXPECT_NE(run.err.find(why_not + k_libindex), std::string::npos) << run.err;
        EXPECT_EQ(picture(host), before);
        EXPECT_EQ(losses(host, product), std::vector<std::string>{});
    }
}

// A record that cannot be rewritten fails the uninstallation once its files
// are back: the line and the saved copies stay with the journal, and the
// next run, the record writable again, finishes the work.
TEST(Permissions, ImmutableRecordKeepsTheJournalForTheNextUninstallation)
{
    FAULTS_REQUIRE();
    ProductCase product = several_files();
    FakeHost host;
    lay_out(host, product);
    ASSERT_EQ(host.run(k_install).status, 0);
    chattr(host, "+i", k_record);
    RunResult run = host.run(k_uninstall);
    chattr(host, "-i", k_record);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Updating pack.summary file failed. Not deleting saved files.\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(host.read(k_record), product.new_record);
    EXPECT_TRUE(host.exists(k_journal));
    RunResult again = host.run(k_uninstall);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(as_before(host, product));
    EXPECT_FALSE(host.exists(k_journal));
}
