// The whole run at scale and for the other kinds of patch.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include "harness.h"
#include "product_host.h"

using namespace e2e;

namespace
{

// Modification times of the files below `dir`, one line each, sorted.
std::string times_below(const FakeHost &host, const std::string &dir)
{
    std::string listing = host.tree(dir), times;
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        std::string line = listing.substr(start, end - start);
        start = end + 1;
        if (line[0] != 'f')
            continue;
        std::string path = line.substr(line.find(" /") + 1);
        struct stat st;
        stat(host.host_path(path).c_str(), &st);
        times += path + " " + std::to_string(st.st_mtime) + "\n";
    }
    return times;
}

}  // namespace

// Several hundred files in and out again: the product tree is as it was,
// contents, modes and times of the restored files.
TEST(WholeRun, InstallThenUninstallOfHundredsOfFilesLeavesTheTreeAsItWas)
{
    E2E_REQUIRE_HOSTS();
    const int count = 300;
    Patch patch = product_patch();
    FakeHost host;
    add_product(host);
    for (int i = 0; i < count; i++) {
        std::string dir = "/stashwell/lib/set" + std::to_string(i % 7);
        std::string name = "part" + std::to_string(i) + ".so";
        patch.manifest += "\n[[file]]\nsource = \"many/" + name + "\"\ndir = \"" + dir + "\"\n";
        patch.files["many/" + name] = "new " + name + std::string(i * 37 % 5000, 'x');
        std::string installed = "/usr/zelvo" + dir + "/" + name;
        host.write(installed, "old " + name, i % 2 ? 0755 : 0640);
        struct utimbuf times = {1500000000 + i, 1500000000 + i};
        utime(host.host_path(installed).c_str(), &times);
    }
    host.add_installer(build_installer(patch));
    std::string tree = host.tree("/usr/zelvo/stashwell");
    std::string times = times_below(host, "/usr/zelvo/stashwell");

    RunResult installed = host.run({"-force", "-no_questions"});
    ASSERT_EQ(installed.status, 0) << installed.err;
    EXPECT_EQ(host.read("/usr/zelvo/stashwell/lib/set3/part10.so"),
              "new part10.so" + std::string(370, 'x'));
    RunResult removed = host.run({"-force", "-no_questions", "-uninstall"});
    ASSERT_EQ(removed.status, 0) << removed.err;

    EXPECT_EQ(host.tree("/usr/zelvo/stashwell"), tree);
    EXPECT_EQ(times_below(host, "/usr/zelvo/stashwell"), times);
    EXPECT_EQ(host.read("/usr/zelvo/stashwell/lib/set3/part10.so"), "old part10.so");
    EXPECT_EQ(host.read(k_record), "");
}

TEST(WholeRun, ProductVersionThatCannotBeDeterminedIsFatal)
{
    E2E_REQUIRE_HOSTS();
    FakeHost host;
    host.mkdir("/usr/zelvo");
    host.add_installer(build_installer(product_patch()));
    RunResult run = host.run({"-force"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "Cannot determine product version.\nCannot read file: "
                       "/usr/zelvo/stashwell/bin/version\nCritical error while determining "
                       "paths.\nPlease check the extract location specified.\n");
    // The refusal reaches the session log under the root it was given.
    EXPECT_NE(run.log.find("Cannot read file: /usr/zelvo/stashwell/bin/version\nCritical error"),
              std::string::npos);
}

TEST(WholeRun, TrailingSeparatorOfTheRootIsDropped)
{
    E2E_REQUIRE_HOSTS();
    FakeHost host;
    add_product(host);
    host.add_installer(build_installer(product_patch()));
    RunResult run = host.run({"-force", "-swlpath", "/usr/zelvo/"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(host.exists(std::string(k_backup_dir) + "/catalogd"));
    RunResult listing = host.run({"-hfx_files", "-force", "-swlpath", "/usr/zelvo/"});
    EXPECT_EQ(listing.out.substr(0, 34), "/usr/zelvo/stashwell/bin/catalogd\n");
}
