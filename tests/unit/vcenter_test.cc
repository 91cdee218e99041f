/*
 * Tests the vCenter plugin service step and the removal of an unpacked web archive's directory.
 * Each run happens inside a fake root with busybox added. The service tests call
 * vcenter_plugin_processing against a stub init script and check its exact result, stdout and
 * stderr. The archive tests call remove_unpacked_war_dir and check which directories remain
 * afterwards. Every run holds a NoLog for its duration, so g_extract_only is 1 while the code
 * under test runs.
 */
#include <gtest/gtest.h>

#include "fake_root.h"
#include "plugins/vcenter.h"

namespace
{

// The init script the service step runs. Options writes a stub here; Refusals leaves it absent to
// reach the "Unable to execute" message.
const char k_script[] = "/etc/init.d/swvcplugin";

}  // namespace

namespace
{

// Keeps the session log out of a test, and gives it back afterwards.
struct NoLog {
    NoLog() { g_extract_only = 1; }
    // Sets the flag to 0 rather than to its earlier value, so when one of two nested NoLog objects
    // ends, the flag is already cleared for the other.
    ~NoLog() { g_extract_only = 0; }
};

}  // namespace

TEST(VcenterService, Options)
{
    REQUIRE_CHROOT();
    struct {
        const char *option;
        int script_status;
        int result;
        std::string out;
    } cases[] = {
        {"stop", 0, 1,
         "\nscript got stop\n\nStopping Stashwell plugin for vCenter service complete: "
         "/etc/init.d/swvcplugin stop.\n\n\n"},
        {"start", 0, 1,
         "\nscript got start\n\nRestarting Stashwell plugin for vCenter service complete: "
         "/etc/init.d/swvcplugin start.\n\n\n"},
        {"restart", 0, 1,
         "\nscript got restart\n\nRestarting Stashwell plugin for vCenter service complete: "
         "/etc/init.d/swvcplugin restart.\n\n\n"},
        // The script's own status does not matter.
        {"stop", 1, 1,
         "\nscript got stop\n\nStopping Stashwell plugin for vCenter service complete: "
         "/etc/init.d/swvcplugin stop.\n\n\n"},
    };
    // Each case gets a fresh root and script, so one case's exit status cannot reach the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option);
        Scratch root;
        add_busybox(root);
        // The stub echoes its first argument and exits with the case's status. The expected stdout
        // contains "script got <option>", which shows the option reaches the script, and the
        // result is 1 even when the script exits 1.
        root.write(k_script,
                   "#!/bin/sh\necho \"script got $1\"\nexit " + std::to_string(c.script_status) +
                       "\n",
                   0755);
        NoLog no_log;
        Outcome run = in_fake_root(root, [&] { return vcenter_plugin_processing(c.option); });
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
}

TEST(VcenterService, Refusals)
{
    REQUIRE_CHROOT();
    Scratch root;
    add_busybox(root);
    NoLog no_log;
    // An unknown option and a missing script both give 0 with a message on stderr only; the
    // missing-script case also leaves stdout empty.
    Outcome invalid = in_fake_root(root, [] { return vcenter_plugin_processing("pause"); });
    EXPECT_EQ(invalid.result, 0);
    EXPECT_EQ(invalid.err, "Invalid option provided to plugin 'pause'\n");

    Outcome missing = in_fake_root(root, [] { return vcenter_plugin_processing("stop"); });
    EXPECT_EQ(missing.result, 0);
    EXPECT_EQ(missing.err, "ERROR, Unable to execute /etc/init.d/swvcplugin\nExiting.\n");
    EXPECT_EQ(missing.out, "");
}

TEST(VcenterService, UnpackedArchiveRule)
{
    REQUIRE_CHROOT();
    struct {
        const char *name;
        const char *path;
        const char *removed;  // directory that must be gone, or null
        const char *kept;     // directory that must stay
        int result;
    } cases[] = {
        {"plugin.war", "/opt/vc/plugin.war", "/opt/vc/plugin", "/opt/vc/plugin.war.d", 1},
        {"plugin.war.bak", "/opt/vc/plugin.war.bak", "/opt/vc/plugin.war", "/opt/vc/plugin", 1},
        {"plugin.jar", "/opt/vc/plugin.jar", nullptr, "/opt/vc/plugin", 1},
        {"gone.war", "/opt/vc/gone.war", "/opt/vc/gone", "/opt/vc/plugin", 1},  // nothing to remove
        // Nothing to cut: the archive itself is never removed.
        {".war", "/opt/vc/.war", nullptr, "/opt/vc/.war", 1},
        // Hostile characters are part of the path, not of the command.
        {"x.war", "/opt/vc/it's; $(touch /pwned) `touch /pwned2`/x.war",
         "/opt/vc/it's; $(touch /pwned) `touch /pwned2`/x", "/opt/vc/plugin", 1},
    };
    // Reading the rows: "plugin.war" removes /opt/vc/plugin but keeps plugin.war.d.
    // "plugin.war.bak" removes /opt/vc/plugin.war. "plugin.jar" removes nothing. Every row returns
    // 1, including gone.war, whose directory never existed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch root;
        add_busybox(root);
        // The same four directories, each holding an index.html, are created in every case, so
        // each "removed" check is against a directory that existed beforehand.
        for (const char *dir : {"/opt/vc/plugin", "/opt/vc/plugin.war", "/opt/vc/plugin.war.d",
                                "/opt/vc/it's; $(touch /pwned) `touch /pwned2`/x"})
            root.write(std::string(dir) + "/index.html", "page");
        // A file, not a directory. For the name ".war", the case checks that this file survives.
        root.write("/opt/vc/.war", "the archive just written");
        // Only the name is filled in; every other field is zeroed.
        fileDef file = {};
        file.name = c.name;
        NoLog no_log;
        Outcome run = in_fake_root(root, [&] { return remove_unpacked_war_dir(c.path, &file); });
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.err, "");
        if (c.removed) {
            EXPECT_FALSE(root.exists(c.removed));
        }
        EXPECT_TRUE(root.exists(c.kept));
        // Checked after every case: a file at /pwned or /pwned2 would mean the quoted parts of the
        // path were run as commands instead of being treated as a path.
        EXPECT_FALSE(root.exists("/pwned"));
        EXPECT_FALSE(root.exists("/pwned2"));
    }
}

TEST(VcenterService, FailedRemovalIsReported)
{
    REQUIRE_CHROOT();
    Scratch root;
    add_busybox(root);
    // The busybox rm is swapped for a script that exits 1, so the removal fails without any
    // directory having to exist. The error names /opt/plugin, which is the given path with ".war"
    // cut off, and the result is 0.
    unlink(root.at("/bin/rm").c_str());
    root.write("/bin/rm", "#!/bin/sh\nexit 1\n", 0755);  // a removal that fails
    fileDef file = {};
    file.name = "plugin.war";
    NoLog no_log;
    Outcome run =
        in_fake_root(root, [&] { return remove_unpacked_war_dir("/opt/plugin.war", &file); });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.err, "Failed to remove /opt/plugin.  Must remove manually then stop and start "
                       "the TELVswvcPlugin service.\n");
}
