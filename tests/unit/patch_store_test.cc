/*
 * Checks setup_paths(), which takes the root in g_extract_location and the installed product's
 * version and from them sets the patch directory, the two summary files and g_on_appliance. Each
 * case builds a ScratchTree host and lays out the release or version files for one product kind.
 * It then runs the call in a child chroot()ed into that tree, so fixed paths such as /etc/... read
 * the test's own files. report_setup turns the globals into text, and expected_report builds the
 * same text from the expected root, patch, record directory and appliance flag. Failing cases use
 * EXPECT_EXIT and compare both the printed message and the pack.history log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/display.h"
#include "product/patch_store.h"
#include "product_fixtures.h"
#include "state/state.h"

namespace
{

// One file to create in the fake host: path is absolute within the tree, and content is written as
// given.
struct HostFile {
    std::string path;
    std::string content;
};

// Version file read on a plain product host; its line is logged after "get_swl_version: ".
const char k_product_file[] = "/usr/zelvo/stashwell/bin/version";
// The test payload: PET 1001, SET 2002, HFX 3, platform rerozU_x86, target
// "8.1.0".
const char k_patch[] = "PET1001_SET2002_HFX3_rerozU_x86";

// Runs setup_paths in the child and reports what it set.
std::string report_setup(const char *root)
{
    // g_extract_location points into start's buffer, which must outlive setup_paths and the report
    // built below. On appliance and vCenter hosts the root read back after the call differs from
    // the one given.
    std::string start = root;
    g_extract_location = start.data();
    setup_paths();
    std::string report = std::string("root=") + g_extract_location + "\n" +
                         "patch=" + g_pack_uninstall_dir + "\n" + "summary=" + g_pack_summary_file +
                         "\n" + "tmp=" + g_tmp_pack_summary_file + "\n" +
                         "appliance=" + std::to_string(g_on_appliance) + "\n";
    // Shown after setup so the test can see where later messages go: into pack.history under the
    // root setup_paths chose, right after the version line.
    display("next\n", 1, 0);  // the run's next message
    return report;
}

// Rebuilds report_setup's exact text; the summary and tmp summary files always sit in record_dir,
// so root /usr/zelvo with record_dir /usr/zelvo/pack gives summary=/usr/zelvo/pack/pack.summary.
std::string expected_report(const std::string &root, const std::string &patch,
                            const std::string &record_dir, int appliance)
{
    return "root=" + root + "\npatch=" + patch + "\nsummary=" + record_dir +
           "/pack.summary\ntmp=" + record_dir +
           "/tmp_pack.summary\nappliance=" + std::to_string(appliance) + "\n";
}

void lay_out(const ScratchTree &host, const std::vector<HostFile> &files)
{
    for (const auto &f : files)
        host.write(f.path, f.content);
}

}  // namespace

// One case per product kind. kind points at the global flag the child raises before setup, and is
// null for the plain product. files are the release or version files that kind reads, and line is
// the version text expected in the log.
TEST(PatchStore, EveryKind)
{
    SKIP_UNLESS_FAKE_HOST();
    // Fixed roots that setup_paths switches to on appliance and vCenter hosts, whatever root it
    // was given.
    const std::string appliance_root = "/inst/patch/appliance/backup";
    const std::string vcenter_root = "/var/TELVswvcPlugin/HFX";
    struct {
        const char *name;
        int32_t *kind;
        std::vector<HostFile> files;
        std::string root_after, patch, record_dir, line;
        // Expected g_on_appliance: only the plain appliance case expects 1, while the storage
        // appliance, with dodav-release and quenrel-app-release also present, expects 0.
        int appliance;
    } cases[] = {
        {"product",
         nullptr,
         {{k_product_file, "Stashwell-RedHat 7.7.3\n"}},
         "/usr/zelvo",
         std::string("/usr/zelvo/pack/HFX/Stashwell_7.7.3/") + k_patch,
         "/usr/zelvo/pack",
         "Stashwell-RedHat 7.7.3",
         0},
        {"appliance",
         &g_app,
         {{"/etc/dodav-release", "dodav-release = 3.0\n"}},
         appliance_root,
         appliance_root + "/pack/HFX/DODAV_3.0/" + k_patch,
         appliance_root + "/pack/HFX",
         "dodav-release = 3.0",
         1},
        {"storage appliance",
         &g_cofferapp,
         {{"/etc/cfr-app-release", "cfr-app-release = 2.1\n"},
          {"/etc/dodav-release", "dodav-release = 3.0\n"},
          {"/etc/quenrel-app-release", "x\n"}},
         appliance_root,
         appliance_root + "/pack/HFX/COFFERAPP_2.1/" + k_patch,
         appliance_root + "/pack/HFX",
         "cfr-app-release = 2.1",
         0},
        {"vCenter plug-in",
         &g_vcenter,
         {{"/opt/TELVswvcPlugin/version.txt",
           "VERSION Telvarin Stashwell Plugin for vCenter 4.0.1\n"}},
         vcenter_root,
         vcenter_root + "/pack/HFX/SWVC_4.0.1/" + k_patch,
         vcenter_root + "/pack",
         "VERSION Telvarin Stashwell Plugin for vCenter 4.0.1",
         0},
        {"SCVMM add-in",
         &g_swladdin,
         {{"/usr/zelvo/version.txt", "VERSION Telvarin Stashwell SCVMM Add-in 1.2\n"}},
         "/usr/zelvo",
         std::string("/usr/zelvo/pack/HFX/TelvSWLAddIn_1.2/") + k_patch,
         "/usr/zelvo/pack",
         "VERSION Telvarin Stashwell SCVMM Add-in 1.2",
         0},
    };
    // A fresh tree per case keeps one kind's files out of another kind's detection.
    for (const auto &c : cases) {
        ScratchTree host;
        lay_out(host, c.files);
        // /usr/zelvo is the root handed in every case, even where setup moves away from it.
        host.make_dir("/usr/zelvo");
        HostRun run = run_in_fake_host(host, [&] {
            // The flag is raised in the forked child only, so the parent's globals stay at their
            // defaults for the next case.
            if (c.kind)
                *c.kind = 1;
            return report_setup("/usr/zelvo");
        });
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(run.report, expected_report(c.root_after, c.patch, c.record_dir, c.appliance))
            << c.name;
        // Neither setup nor the next message reaches standard output or error; both appear only in
        // the log.
        EXPECT_EQ(run.out + run.err, "") << c.name;
        EXPECT_TRUE(host.exists(c.root_after)) << c.name << ": the fixed root is made";
        // The log sits under the root setup chose, e.g.
        // /inst/patch/appliance/backup/pack/pack.history for the appliance cases.
        EXPECT_EQ(host.read(c.root_after + "/pack/pack.history"),
                  "get_swl_version: " + c.line + "\nnext\n")
            << c.name;
        // No store or log directory may be created at the filesystem root.
        EXPECT_FALSE(host.exists("/pack")) << c.name;
        // When the root moved, nothing may be left under the root that was given.
        if (c.root_after != "/usr/zelvo") {
            EXPECT_FALSE(host.exists("/usr/zelvo/pack")) << c.name;
        }
    }
}

// Which version directory holds the patch: the installed version's, or the
// target's on 6.5.2A and when uninstalling a patch filed under it.
TEST(PatchStore, VersionDirectory)
{
    SKIP_UNLESS_FAKE_HOST();
    // Where the patch sits when it is filed under the target "8.1.0" rather than under the
    // installed version.
    const std::string target_dir = std::string("/usr/zelvo/pack/HFX/8.1.0/") + k_patch;
    struct {
        const char *name;
        const char *line;
        int uninstall;
        int target_dir_kind;  // 0 none, 1 directory, 2 plain file
        const char *version_dir;
    } cases[] = {
        {"install", "Stashwell 7.7.3", 0, 0, "Stashwell_7.7.3"},
        {"install, target-named directory exists", "Stashwell 7.7.3", 0, 1, "Stashwell_7.7.3"},
        {"uninstall, target-named directory exists", "Stashwell 7.7.3", 1, 1, "8.1.0"},
        {"uninstall, no target-named directory", "Stashwell 7.7.3", 1, 0, "Stashwell_7.7.3"},
        {"uninstall, target-named path not searchable", "Stashwell 7.7.3", 1, 2, "Stashwell_7.7.3"},
        {"install on 6.5.2A", "Stashwell 6.5.2A", 0, 0, "8.1.0"},
        {"uninstall on 6.5.2A", "Stashwell 6.5.2A", 1, 0, "8.1.0"},
        {"install on a version holding 6.5.2A", "Stashwell x6.5.2A-1", 0, 0, "8.1.0"},
    };
    // The installed line "Stashwell 7.7.3" gives the directory Stashwell_7.7.3, while any line
    // holding 6.5.2A, even inside "x6.5.2A-1", uses 8.1.0 for both install and uninstall.
    for (const auto &c : cases) {
        ScratchTree host;
        host.write(k_product_file, std::string(c.line) + "\n");
        // Only a real directory at target_dir makes an uninstall use it; a plain file at that path
        // leaves the installed version's directory in use.
        if (c.target_dir_kind == 1)
            host.make_dir(target_dir);
        if (c.target_dir_kind == 2)
            host.write(target_dir, "not a directory\n");
        HostRun run = run_in_fake_host(host, [&] {
            // Set in the child only; an install ignores an existing target directory, as the
            // second case shows.
            g_uninstall = c.uninstall;
            return report_setup("/usr/zelvo");
        });
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(run.report, expected_report("/usr/zelvo",
                                              std::string("/usr/zelvo/pack/HFX/") + c.version_dir +
                                                  "/" + k_patch,
                                              "/usr/zelvo/pack", 0))
            << c.name;
    }
}

// g_on_appliance is 1 only when /etc/dodav-release is larger than 10 bytes, or cannot be opened,
// and /etc/quenrel-app-release is absent.
TEST(PatchStore, ApplianceDetection)
{
    SKIP_UNLESS_FAKE_HOST();
    struct {
        const char *name;
        int release_bytes;  // -1: no release file, -2: a release file that cannot be opened
        bool quenrel;
        int appliance;
        const char *err;
    } cases[] = {
        {"no release file", -1, false, 0, ""},
        {"release file of 10 bytes", 10, false, 0, ""},
        {"release file of 11 bytes", 11, false, 1, ""},
        {"11 bytes and the other release file", 11, true, 0, ""},
        {"unreadable release file", -2, false, 1,
         "\nError accessing file /etc/dodav-release to determine size.\n"},
        {"unreadable, and the other release file", -2, true, 0, ""},
    };
    for (const auto &c : cases) {
        ScratchTree host;
        host.write(k_product_file, "Stashwell 7.7.3\n");
        host.make_dir("/etc");
        if (c.release_bytes >= 0)
            host.write("/etc/dodav-release", std::string(c.release_bytes, 'r'));
        if (c.release_bytes == -2) {  // root opens any file, but not a dangling link
            ASSERT_EQ(symlink("/nowhere", host.at("/etc/dodav-release").c_str()), 0);
        }
        if (c.quenrel)
            host.write("/etc/quenrel-app-release", "q\n");
        // No kind flag is raised here, so the result comes from the release files alone.
        HostRun run = run_in_fake_host(host, [] {
            std::string root = "/usr/zelvo";
            g_extract_location = root.data();
            setup_paths();
            return std::to_string(g_on_appliance);
        });
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(run.report, std::to_string(c.appliance)) << c.name;
        // With quenrel-app-release present no size error is expected even for the dangling link,
        // so that file decides before the size is read.
        EXPECT_EQ(run.err, c.err) << c.name;
        std::string log = host.read("/usr/zelvo/pack/pack.history");
        // The size error also goes to the log, right after the version line.
        EXPECT_EQ(log, "get_swl_version: Stashwell 7.7.3\n" + std::string(c.err)) << c.name;
    }
}

// An unknown installed version ends the run with status 255.  On an
// appliance the messages reach the log under the root the run was given.
TEST(PatchStore, UnknownVersionEndsTheRun)
{
    SKIP_UNLESS_FAKE_HOST();
    struct {
        const char *name;
        int32_t *kind;
        const char *root;
        const char *missing;
    } cases[] = {
        {"product", nullptr, "/usr/zelvo", "/usr/zelvo/stashwell/bin/version"},
        {"appliance", &g_app, "/chosen", "/etc/dodav-release"},
    };
    for (const auto &c : cases) {
        ScratchTree host;
        // Only the root exists, so the version file or the release file the kind reads is missing.
        host.make_dir(c.root);
        std::string message = std::string("Cannot determine product version.\nCannot read file: ") +
                              c.missing +
                              "\nCritical error while determining paths.\nPlease check the "
                              "extract location specified.\n";
        // EXPECT_EXIT already runs the block in a child, so the block enters the fake host itself
        // instead of using run_in_fake_host; exactly() turns the message into a full-match
        // pattern.
        EXPECT_EXIT(
            {
                enter_fake_host(host);
                if (c.kind)
                    *c.kind = 1;
                std::string root = c.root;
                g_extract_location = root.data();
                setup_paths();
            },
            testing::ExitedWithCode(255), exactly(message))
            << c.name;
        // The appliance case was given /chosen and expects its log there, not under the fixed
        // appliance root.
        EXPECT_EQ(host.read(std::string(c.root) + "/pack/pack.history"), message) << c.name;
    }
}

// setup_paths() under "/usr/zelvo" ends the run with status 255 and
// `message`, which the log holds after the version line `line`.
void expect_refused_paths(ScratchTree &host, const std::string &line, const std::string &message)
{
    // The refusal is logged after the version line, so the version is read before the paths are
    // built.
    EXPECT_EXIT(
        {
            enter_fake_host(host);
            std::string root = "/usr/zelvo";
            g_extract_location = root.data();
            setup_paths();
        },
        testing::ExitedWithCode(255), exactly(message));
    EXPECT_EQ(host.read("/usr/zelvo/pack/pack.history"),
              "get_swl_version: " + line + "\n" + message);
}

// A patch path that would not fit its 1280-byte buffer is refused whole,
// never cut into another directory of the store.
TEST(PatchStore, PathTooLongEndsTheRun)
{
    SKIP_UNLESS_FAKE_HOST();
    ScratchTree host;
    // 1400 digits put /usr/zelvo/pack/HFX/Stashwell_ + version + "/" + k_patch far past 1279
    // characters, the most a 1280-byte buffer holds with its terminating NUL.
    std::string version(1400, '7');
    host.write(k_product_file, "Stashwell " + version + "\n");
    std::string message = "Critical error while determining paths.\nPath too long (more than 1279 "
                          "characters): /usr/zelvo/pack/HFX/Stashwell_" +
                          version + "/" + k_patch + "\n";
    expect_refused_paths(host, "Stashwell " + version, message);
}

// An installed version that would not make exactly one directory name is
// refused before anything is written: the backup set must never land
// outside the patch store.
TEST(PatchStore, MalformedInstalledVersionEndsTheRun)
{
    SKIP_UNLESS_FAKE_HOST();
    // Each version makes Stashwell_<version> hold a slash, e.g. "../.." gives Stashwell_../.., so
    // it is not a single directory name.
    const char *const versions[] = {"7.6.0.2/../../../../tmp/evil", "../..", "7.6/", "/"};
    for (const char *version : versions) {
        SCOPED_TRACE(version);
        ScratchTree host;
        host.write(k_product_file, std::string("Stashwell ") + version + "\n");
        std::string message =
            std::string("Critical error while determining paths.\nMalformed path component: "
                        "Stashwell_") +
            version + "\n";
        expect_refused_paths(host, std::string("Stashwell ") + version, message);
        // A missing HFX directory shows the refusal comes before any store directory is made.
        EXPECT_FALSE(host.exists("/usr/zelvo/pack/HFX"));
        EXPECT_FALSE(host.exists("/tmp/evil"));
    }
}
