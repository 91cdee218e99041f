// The product's owner, a service account, against root: the product tree
// and its "pack" directory belong to him, and he plants links, his own
// backup directories, journals and locks to make root write, delete or read
// outside the product.  In every case root touches nothing outside the
// product: a run refuses with its message, or goes on safely; nothing is
// lost.
#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
#include "product_host.h"

using namespace e2e;

namespace
{

constexpr uid_t k_owner = 4711;
const char k_secret[] = "/root/secret";
const char k_root_dir[] = "/var/lib/rootonly";
const char k_store[] = "/usr/zelvo/pack/HFX";

// Everything of root's outside the product, with contents.
std::string outside(const FakeHost &host)
{
    return host.tree("/root") + host.tree(k_root_dir) + host.read(k_secret) +
           host.read(std::string(k_root_dir) + "/file");
}

void give_to_owner(FakeHost &host, const std::string &path)
{
    static uid_t owner;
    owner = k_owner;
    nftw(
        host.host_path(path).c_str(),
        [](const char *name, const struct stat *, int, struct FTW *) {
            return lchown(name, owner, owner);
        },
        32, FTW_PHYS);
}

// A link the owner plants at `at` (inside the host) to `target`.
void plant_link(FakeHost &host, const std::string &at, const std::string &target)
{
    std::string place = host.host_path(at);
    ASSERT_EQ(system(("rm -rf '" + place + "'").c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), place.c_str()), 0);
    ASSERT_EQ(lchown(place.c_str(), k_owner, k_owner), 0);
}

// A product whose tree is its owner's, with root's own files beside it.
struct OwnedProduct {
    FakeHost host;
    std::string before;  // root's files outside the product

    explicit OwnedProduct(const Patch &patch = product_patch())
    {
        add_product(host);
        host.mkdir("/root", 0700);
        host.write(k_secret, "root only\n", 0600);
        host.mkdir("/var/lib", 0755);
        host.mkdir(k_root_dir, 0700);
        host.write(std::string(k_root_dir) + "/file", "root's own\n", 0600);
        host.mkdir("/usr/zelvo/pack", 0755);
        give_to_owner(host, "/usr/zelvo");
        host.add_installer(build_installer(patch));
        before = outside(host);
    }
};

std::string link_refusal(const std::string &link, const std::string &target)
{
    return "the link " + link + ", to " + target + ", belongs to uid 4711 and leads outside " +
           "/usr/zelvo";
}

}  // namespace

// Links at a destination or a directory on its path that lead out of the
// product stop the checks, the system check too, before anything changes.
TEST(HostileOwner, LinksOutOfTheProductAreRefusedBeforeAnythingChanges)
{
    E2E_REQUIRE_HOSTS();
    const struct {
        const char *what;
        const char *at, *target;
        std::string refusal;
    } cases[] = {
        {"a destination linked to a root-only file", k_libindex, k_secret,
         std::string("Cannot open ") + k_libindex + ": " + link_refusal(k_libindex, k_secret) +
             "\n"},
        {"a directory on the path linked out", "/usr/zelvo/stashwell/lib", k_root_dir,
         std::string("Cannot open ") + k_libindex + ": " +
             link_refusal("/usr/zelvo/stashwell/lib", k_root_dir) + "\n"},
        {"a destination linked out through the root", k_libindex, "../../../../root/secret",
         std::string("Cannot open ") + k_libindex + ": " +
             link_refusal(k_libindex, "../../../../root/secret") + "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        OwnedProduct product;
        FakeHost &host = product.host;
        plant_link(host, c.at, c.target);
        std::string tree = host.tree("/usr/zelvo/stashwell");
        RunResult check = host.run({"-system_check"});
        EXPECT_EQ(check.status, 1);
        EXPECT_EQ(check.err, c.refusal + "\nBig Failure in check existing files \n");
        RunResult install = host.run({"-force"});
        EXPECT_EQ(install.status, 1);
        EXPECT_EQ(install.err, c.refusal);
        EXPECT_EQ(host.read(k_catalogd), "old catalogd\n");
        EXPECT_EQ(host.tree("/usr/zelvo/stashwell"), tree);
        EXPECT_FALSE(host.exists(k_record));
        EXPECT_EQ(outside(host), product.before);
    }
}

// A link that stays in the product is the product's own business: the
// patch is written through it and taken back through it.
TEST(HostileOwner, LinksWithinTheProductStillWork)
{
    E2E_REQUIRE_HOSTS();
    OwnedProduct product;
    FakeHost &host = product.host;
    host.write("/usr/zelvo/stashwell/lib/libindex.so.1", "old index\n");
    give_to_owner(host, "/usr/zelvo/stashwell/lib/libindex.so.1");
    plant_link(host, k_libindex, "libindex.so.1");
    RunResult install = host.run({"-force"});
    EXPECT_EQ(install.status, 0) << install.err;
    EXPECT_EQ(host.read("/usr/zelvo/stashwell/lib/libindex.so.1"), "new index\n");
    RunResult removed = host.run({"-force", "-uninstall"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(host.read("/usr/zelvo/stashwell/lib/libindex.so.1"), "old index\n");
    struct stat st;
    ASSERT_EQ(lstat(host.host_path(k_libindex).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(outside(host), product.before);
}

// The store is root's: a backup directory, saved copies and a journal the
// owner made himself are never trusted, for installing or uninstalling.
TEST(HostileOwner, AStoreTheOwnerMadeIsRefused)
{
    E2E_REQUIRE_HOSTS();
    const std::string refusal = std::string("\nRefusing ") + k_store +
                                ": it belongs to uid 4711, not to root who runs " +
                                "the installer; make it root's (chown -R root " + k_store +
                                ") or remove it\nNothing was changed.\n";
    auto plant_store = [](FakeHost &host) {
        host.mkdir(k_store, 0755);
        host.mkdir("/usr/zelvo/pack/HFX/Stashwell_8.1.0", 0755);
        host.mkdir(k_backup_dir, 0755);
        host.write(std::string(k_backup_dir) + "/libindex.so", "the owner's bytes\n");
        host.write(std::string(k_backup_dir) + "/hfxinstaller.journal",
                   "hfxinstaller journal 1\npatch HFX_Stashwell_8.1.0_PET4242_SET98765_HFX3\n"
                   "operation install\nphase writing\nrestore 1\n");
        give_to_owner(host, k_store);
    };
    {
        SCOPED_TRACE("before any installation");
        OwnedProduct product;
        plant_store(product.host);
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"-force"}, {"-force", "-uninstall"}}) {
            RunResult run = product.host.run(args);
            EXPECT_EQ(run.status, 1) << args.size();
            EXPECT_EQ(run.err, refusal);
        }
        EXPECT_EQ(product.host.read(k_libindex), "old index\n");
        EXPECT_EQ(outside(product.host), product.before);
    }
    {
        // The owner moves root's store aside and puts his own in its place,
        // with a destination linked to a root-only file.
        SCOPED_TRACE("after an installation");
        OwnedProduct product;
        FakeHost &host = product.host;
        ASSERT_EQ(host.run({"-force"}).status, 0);
        ASSERT_EQ(rename(host.host_path(k_store).c_str(),
                         host.host_path("/usr/zelvo/pack/HFX.root").c_str()),
                  0);
        plant_store(host);
        plant_link(host, k_libindex, k_secret);
        RunResult run = host.run({"-force", "-uninstall"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, refusal);
        EXPECT_EQ(host.read(k_catalogd), "new catalogd\n");
        EXPECT_EQ(outside(host), product.before);
    }
}

// The lock lies in root's store: the owner, who may rename "pack/HFX" away
// while a run holds it and put his own in its place, only makes the second
// run refuse.  The post-install script plays the owner, then starts the
// second run while the first still holds the lock.
TEST(HostileOwner, ALockTheOwnerReplacesLetsNoSecondRunIn)
{
    E2E_REQUIRE_HOSTS();
    std::string script = std::string("#!/bin/sh\n") + "mv " + k_store +
                         " /usr/zelvo/pack/HFX.aside\n" + "mkdir " + k_store + "\n" + "echo 1 > " +
                         k_store + "/hfxinstaller.lock\n" + "chown -R 4711 " + k_store + "\n" +
                         "/hfxinstaller -force >/tmp/second.out 2>/tmp/second.err\n" +
                         "echo $? >/tmp/second.status\n";
    OwnedProduct product(product_patch("", "", script));
    FakeHost &host = product.host;
    RunResult first = host.run({"-force"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(host.read("/tmp/second.status"), "1\n");
    EXPECT_EQ(host.read("/tmp/second.err"),
              std::string("\nRefusing ") + k_store +
                  ": it belongs to uid 4711, not to root who runs the installer; make it root's "
                  "(chown -R root " +
                  k_store + ") or remove it\nNothing was changed.\n");
    EXPECT_EQ(outside(host), product.before);
}
