// Hostile links and special files planted in the patch store by whoever owns
// the product tree: the record, its temporary twin, the session log, the
// directories down to the backup directory, the installer copy and the saved
// copies, each as a link to a root-owned file elsewhere, as a link to another
// directory, as a FIFO and as a link to a device.  Every run ends with a
// clear message and nothing outside or inside the product changed; none
// hangs.  A link that root itself made is followed when it leads to a
// directory root owns.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "harness.h"
#include "product_host.h"

using namespace e2e;

namespace
{

const int k_service_user = 65534;  // owns what the attacker plants
const char k_secret[] = "/etc/secret";
const char k_elsewhere[] = "/srv/elsewhere";

enum Kind { FILE_LINK, DIR_LINK, FIFO, DEVICE_LINK };

const char *kind_name(Kind kind)
{
    static const char *const names[] = {"link to a file", "link to a directory", "FIFO",
                                        "link to a device"};
    return names[kind];
}

// Plants `kind` at `path`, owned by the service user.
void plant(FakeHost &host, const std::string &path, Kind kind)
{
    std::string at = host.host_path(path);
    int made = kind == FIFO ? mkfifo(at.c_str(), 0666)
                            : symlink(kind == FILE_LINK  ? k_secret
                                      : kind == DIR_LINK ? k_elsewhere
                                                         : "/dev/null",
                                      at.c_str());
    ASSERT_EQ(made, 0) << path;
    ASSERT_EQ(lchown(at.c_str(), k_service_user, k_service_user), 0) << path;
}

// The host's tree and the contents of the files that matter, without the
// session log (every run appends to it).
std::string picture(const FakeHost &host)
{
    std::istringstream lines(host.tree("/usr") + host.tree("/etc") + host.tree("/srv"));
    std::string kept, line;
    while (std::getline(lines, line))
        if (line.find("pack.history") == std::string::npos &&
            line.find(" /proc") == std::string::npos)
            kept += line + "\n";
    for (const char *path : {k_secret, k_catalogd, k_libindex})
        kept += std::string(path) + ": " + host.read(path);
    return kept;
}

// What the refusal says about `kind` planted where a file belongs.
std::string file_refusal(Kind kind)
{
    return kind == FIFO ? "not a regular file" : "a symbolic link that is not followed";
}

// ... and where a directory belongs.
std::string dir_refusal(Kind kind)
{
    return kind == FIFO ? "Not a directory" : "a symbolic link that is not followed";
}

struct Place {
    const char *what;
    std::string path;
    bool directory;      // a directory belongs there
    bool after_install;  // planted in place of what an installation left
    const char *args;    // "-uninstall" or ""
};

std::string refusal(const Place &place, Kind kind)
{
    return "\nRefusing " + place.path + ": " +
           (place.directory ? dir_refusal(kind) : file_refusal(kind)) + "\nNothing was changed.\n";
}

}  // namespace

TEST(HostileStore, PlantedLinksAndSpecialFilesAreRefused)
{
    E2E_REQUIRE_HOSTS();
    const std::string backup = k_backup_dir;
    const Place places[] = {
        {"record", k_record, false, false, ""},
        {"temporary twin", "/usr/zelvo/pack/tmp_pack.summary", false, false, ""},
        {"HFX directory", "/usr/zelvo/pack/HFX", true, false, ""},
        {"version directory", "/usr/zelvo/pack/HFX/Stashwell_8.1.0", true, false, ""},
        {"backup directory", backup, true, false, ""},
        {"installer copy", backup + "/hfxinstaller", false, false, ""},
        {"record at uninstall", k_record, false, true, "-uninstall"},
        {"twin at uninstall", "/usr/zelvo/pack/tmp_pack.summary", false, true, "-uninstall"},
        {"backup directory at uninstall", backup, true, true, "-uninstall"},
        {"saved copy at uninstall", backup + "/catalogd", false, true, "-uninstall"},
    };
    const std::string installer = build_installer(product_patch());
    for (const Place &place : places) {
        for (Kind kind : {FILE_LINK, DIR_LINK, FIFO, DEVICE_LINK}) {
            SCOPED_TRACE(std::string(place.what) + " as a " + kind_name(kind));
            FakeHost host;
            add_product(host);
            host.add_installer(installer);
            host.write(k_secret, "secret\n", 0600);
            host.mkdir(k_elsewhere);
            host.write(std::string(k_elsewhere) + "/catalogd", "planted catalogd\n", 0755);
            if (place.after_install) {
                ASSERT_EQ(host.run({"-force"}).status, 0);
            } else {
                host.mkdir(place.path.substr(0, place.path.rfind('/')));
            }
            std::string at = host.host_path(place.path);
            if (host.exists(place.path)) {
                ASSERT_EQ(system(("rm -rf '" + at + "'").c_str()), 0);
            }
            plant(host, place.path, kind);
            std::string before = picture(host);

            std::vector<std::string> args = {"-force", "-no_questions"};
            if (*place.args)
                args.push_back(place.args);
            RunResult run = host.run(args);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, refusal(place, kind));
            EXPECT_EQ(picture(host), before);
        }
    }
}

// The session log is opened first: a planted log ends the run at once with
// the log's fatal status, before anything else happens.
TEST(HostileStore, PlantedSessionLogIsRefused)
{
    E2E_REQUIRE_HOSTS();
    const std::string installer = build_installer(product_patch());
    const std::string log = "/usr/zelvo/pack/pack.history";
    for (Kind kind : {FILE_LINK, DIR_LINK, FIFO, DEVICE_LINK}) {
        SCOPED_TRACE(kind_name(kind));
        FakeHost host;
        add_product(host);
        host.add_installer(installer);
        host.write(k_secret, "secret\n", 0600);
        host.mkdir(k_elsewhere);
        host.mkdir("/usr/zelvo/pack");
        plant(host, log, kind);
        std::string tree = host.tree("/usr") + host.tree("/etc") + host.tree("/srv");
        RunResult run = host.run({"-force", "-no_questions"}, {.log_path = "/nonexistent"});
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.err, "Refusing " + log + ": " + file_refusal(kind) + ", cannot continue\n");
        EXPECT_EQ(host.tree("/usr") + host.tree("/etc") + host.tree("/srv"), tree);
        EXPECT_EQ(host.read(k_secret), "secret\n");
    }
}

// "pack" as a link: followed only when root or the running user owns both
// the link and the directory it leads to.
TEST(HostileStore, PackLinkFollowedOnlyUnderTheOwnershipRule)
{
    E2E_REQUIRE_HOSTS();
    const std::string installer = build_installer(product_patch());
    struct {
        const char *what;
        int link_owner, target_owner;
        int status;
    } cases[] = {
        {"root's link to root's directory", 0, 0, 0},
        {"service user's link", k_service_user, 0, 255},
        {"root's link to the service user's directory", 0, k_service_user, 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost host;
        add_product(host);
        host.add_installer(installer);
        host.mkdir("/srv/shared");
        ASSERT_EQ(chown(host.host_path("/srv/shared").c_str(), c.target_owner, c.target_owner), 0);
        ASSERT_EQ(symlink("/srv/shared", host.host_path("/usr/zelvo/pack").c_str()), 0);
        ASSERT_EQ(lchown(host.host_path("/usr/zelvo/pack").c_str(), c.link_owner, c.link_owner), 0);
        RunResult run =
            host.run({"-force", "-no_questions"}, {.log_path = "/srv/shared/pack.history"});
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 0) {
            EXPECT_EQ(host.read("/srv/shared/pack.summary"), k_record_line);
            EXPECT_EQ(host.read(k_catalogd), "new catalogd\n");
        } else {
            EXPECT_EQ(run.err, "Refusing /usr/zelvo/pack: a symbolic link that is not followed, "
                               "cannot continue\n");
            EXPECT_EQ(host.read(k_catalogd), "old catalogd\n");
            EXPECT_EQ(host.tree("/srv/shared"), "d 0755 0 /srv/shared\n");
        }
    }
}
