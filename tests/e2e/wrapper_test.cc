// The modes for wrappers: -status says whether the patch is installed by the
// record's own rule, or an interrupted run of it is pending; -verify says
// which installed files are no longer what the patch installed.  Both change
// nothing, take no lock and print no banner.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
#include "product_host.h"

using namespace e2e;

namespace
{

const char k_status_not_installed[] =
    "record HFX_Stashwell_8.1.0_PET4242_SET98765_HFX3\nstate not-installed\n";
const char k_hfx31[] = "HFX_Stashwell_8.1.0_PET4242_SET98765_HFX31";

Patch patch_with_created_file()
{
    Patch patch = product_patch("", "\n[[file]]\nsource = \"p/newtool\"\ndir = \"/stashwell/bin\"\n"
                                    "create = true\n");
    patch.files["p/newtool"] = "a new tool\n";
    return patch;
}

struct Host {
    FakeHost host;
    Host()
    {
        add_product(host);
        host.add_installer(build_installer(patch_with_created_file()));
    }
};

}  // namespace

TEST(Wrappers, StatusByTheRecordsOwnRule)
{
    E2E_REQUIRE_HOSTS();
    Host t;
    RunResult fresh = t.host.run({"-status"});
    EXPECT_EQ(fresh.status, 1);
    EXPECT_EQ(fresh.out, k_status_not_installed);
    EXPECT_EQ(fresh.err, "");
    // HFX 31 is another patch than HFX 3.
    // The record's every line is told as it stands, empty lines left out.
    t.host.write(k_record, std::string(k_hfx31) + "\n\n");
    RunResult other = t.host.run({"-status", "-swlpath", "/usr/zelvo"});
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.out, std::string(k_status_not_installed) + "recorded " + k_hfx31 + "\n");
    ASSERT_EQ(t.host.run({"-force"}).status, 0);
    std::string before = t.host.tree("/usr/zelvo");
    RunResult installed = t.host.run({"-status"});
    EXPECT_EQ(installed.status, 0);
    EXPECT_EQ(installed.out, "record HFX_Stashwell_8.1.0_PET4242_SET98765_HFX3\nstate installed\n"
                             "recorded " +
                                 std::string(k_hfx31) +
                                 "\nrecorded HFX_Stashwell_8.1.0_PET4242_SET98765_HFX3\n");
    EXPECT_EQ(t.host.tree("/usr/zelvo"), before);
    // A journal of a run that began and did not complete.
    t.host.write(std::string(k_backup_dir) + "/hfxinstaller.journal",
                 "hfxinstaller journal 1\npatch HFX_Stashwell_8.1.0_PET4242_SET98765_HFX3\n"
                 "operation uninstall\nphase restoring\n",
                 0600);
    RunResult pending = t.host.run({"-status"});
    EXPECT_EQ(pending.status, 2);
    EXPECT_EQ(pending.out, "record HFX_Stashwell_8.1.0_PET4242_SET98765_HFX3\nstate interrupted\n"
                           "recorded " +
                               std::string(k_hfx31) +
                               "\nrecorded HFX_Stashwell_8.1.0_PET4242_SET98765_HFX3\n");
    // A root without a product.
    RunResult nothing = t.host.run({"-status", "-swlpath", "/tmp"});
    EXPECT_EQ(nothing.status, 255);
    // Wrappers ask one thing at a time.
    EXPECT_EQ(t.host.run({"-status", "-uninstall"}).status, 1);
}

TEST(Wrappers, VerifyNamesWhatDrifted)
{
    E2E_REQUIRE_HOSTS();
    Host t;
    RunResult none = t.host.run({"-verify"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "\nHFX_Stashwell_8.1.0_PET4242_SET98765_HFX3 is not installed under "
                        "/usr/zelvo: there is nothing to verify.\n");
    ASSERT_EQ(t.host.run({"-force"}).status, 0);
    RunResult clean = t.host.run({"-verify"});
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.out, "");

    t.host.write(k_catalogd, "patched by hand\n", 0755);
    ASSERT_EQ(unlink(t.host.host_path(k_libindex).c_str()), 0);
    ASSERT_EQ(chmod(t.host.host_path("/usr/zelvo/stashwell/bin/newtool").c_str(), 0755), 0);
    t.host.write(std::string(k_backup_dir) + "/catalogd", "not the original\n", 0600);
    // Not a byte changes, session log included.
    auto picture = [&] { return t.host.tree("/usr/zelvo"); };
    std::string before = picture();
    RunResult drift = t.host.run({"-verify"});
    EXPECT_EQ(drift.status, 1);
    EXPECT_EQ(drift.err, "");
    EXPECT_EQ(drift.out, std::string("S.5......  ") + k_catalogd + "\n" + "missing    " +
                             k_libindex + "\n" + ".M.......  /usr/zelvo/stashwell/bin/newtool\n");
    EXPECT_EQ(picture(), before);
}

// A destination replaced by the owner's link to a root-only file is not read.
TEST(Wrappers, VerifyReadsNothingThroughTheOwnersLink)
{
    E2E_REQUIRE_HOSTS();
    Host t;
    ASSERT_EQ(t.host.run({"-force"}).status, 0);
    t.host.mkdir("/root", 0700);
    t.host.write("/root/secret", "new catalogd\n", 0600);
    std::string link = t.host.host_path(k_catalogd);
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_EQ(symlink("/root/secret", link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), 4711, 4711), 0);
    RunResult run = t.host.run({"-verify"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, std::string("refused    ") + k_catalogd + ": the link " + k_catalogd +
                           ", to /root/secret, belongs to uid 4711 and leads outside /usr/zelvo\n");
}
