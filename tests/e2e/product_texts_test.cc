// What the installer reads from the product cannot lead it astray: an
// installed version that would leave the patch store, a version line cut
// short by a trailing blank, and a version file or destination that is a
// FIFO or a device link.  Each run is refused before anything changes, and
// none hangs.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
#include "product_host.h"

using namespace e2e;

namespace
{

const char k_version_file[] = "/usr/zelvo/stashwell/bin/version";

const std::string k_failure_report =
    "\nERROR:\nInstalled version does not match version of this hfxinstaller\nInstalled "
    "version:   Expected version: Stashwell_8.1.0\n\nThis HFX has FAILED to install.  "
    "Exiting...\n";

}  // namespace

TEST(ProductTexts, RefusedBeforeAnythingChanges)
{
    E2E_REQUIRE_HOSTS();
    struct {
        const char *what;
        void (*arrange)(FakeHost &host);
        int status;
        std::string err;
    } cases[] = {
        {"installed version leading out of the store",
         [](FakeHost &host) {
             host.write(k_version_file, "Stashwell Server 8.1.0/../../../../tmp/evil\n");
         },
         255,
         "Critical error while determining paths.\nMalformed path component: "
         "Stashwell_8.1.0/../../../../tmp/evil\n"},
        {"version line with a trailing blank",
         [](FakeHost &host) { host.write(k_version_file, "Stashwell Server 8.1.0 \n"); }, 1,
         "Error, system major version not found.\n System version: \n" + k_failure_report},
        {"version file as a FIFO",
         [](FakeHost &host) {
             ASSERT_EQ(unlink(host.host_path(k_version_file).c_str()), 0);
             ASSERT_EQ(mkfifo(host.host_path(k_version_file).c_str(), 0644), 0);
         },
         255,
         std::string("Refusing ") + k_version_file +
             ": not a regular file\nCannot determine product version.\nCannot read file: " +
             k_version_file +
             "\nCritical error while determining paths.\nPlease check the extract location "
             "specified.\n"},
        {"destination as a link to a device",
         [](FakeHost &host) {
             ASSERT_EQ(unlink(host.host_path(k_catalogd).c_str()), 0);
             ASSERT_EQ(symlink("/dev/null", host.host_path(k_catalogd).c_str()), 0);
         },
         1, std::string("Cannot open ") + k_catalogd + ": not a regular file\n"},
        {"destination as a FIFO",
         [](FakeHost &host) {
             ASSERT_EQ(unlink(host.host_path(k_catalogd).c_str()), 0);
             ASSERT_EQ(mkfifo(host.host_path(k_catalogd).c_str(), 0644), 0);
         },
         1, std::string("Cannot open ") + k_catalogd + ": not a regular file\n"},
    };
    const std::string installer = build_installer(product_patch());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost host;
        add_product(host);
        host.add_installer(installer);
        c.arrange(host);
        std::string before = host.tree("/usr/zelvo/stashwell") + host.tree("/tmp");
        RunResult run = host.run({"-force", "-no_questions"});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(host.tree("/usr/zelvo/stashwell") + host.tree("/tmp"), before);
        // Only the session log and, once the run got as far as taking it,
        // its lock may have come.
        std::string store = host.tree("/usr/zelvo/pack/HFX");
        if (!store.empty()) {
            EXPECT_EQ(store.substr(0, store.find('\n') + 1), "d 0700 0 /usr/zelvo/pack/HFX\n");
            EXPECT_NE(store.find(" /usr/zelvo/pack/HFX/hfxinstaller.lock\n"), std::string::npos);
            EXPECT_EQ(std::count(store.begin(), store.end(), '\n'), 2);
        }
        EXPECT_FALSE(host.exists(k_record));
    }
}
