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
    // host.tree lists one entry per line; each line is cut at its newline and the listing's order
    // is kept, so two calls on an unchanged tree give the same text.
    std::string listing = host.tree(dir), times;
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        std::string line = listing.substr(start, end - start);
        start = end + 1;
        // Only lines whose first letter is 'f' are timed; every other kind of entry in the listing
        // is skipped.
        if (line[0] != 'f')
            continue;
        // The path starts at the first " /"; the +1 drops the space and keeps the leading slash,
        // so a line ending in " /usr/zelvo/a" yields "/usr/zelvo/a".
        std::string path = line.substr(line.find(" /") + 1);
        struct stat st;
        stat(host.host_path(path).c_str(), &st);
        // st_mtime holds whole seconds, so only a time that moves by at least a second changes the
        // listing.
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
        // i % 7 spreads the files over set0 to set6; file 10 lands in set3, the file read back
        // after the install.
        std::string dir = "/stashwell/lib/set" + std::to_string(i % 7);
        std::string name = "part" + std::to_string(i) + ".so";
        // Each file gets its own [[file]] table; its dir is relative to the product root, which is
        // why the old copy is written under /usr/zelvo plus dir.
        patch.manifest += "\n[[file]]\nsource = \"many/" + name + "\"\ndir = \"" + dir + "\"\n";
        // The new content is the name plus i * 37 % 5000 'x' characters, so sizes vary; for file
        // 10 that is 370, as the check after the install expects.
        patch.files["many/" + name] = "new " + name + std::string(i * 37 % 5000, 'x');
        std::string installed = "/usr/zelvo" + dir + "/" + name;
        // Odd-numbered files are 0755 and even ones 0640, so a mode that is not restored shows in
        // the tree comparison.
        host.write(installed, "old " + name, i % 2 ? 0755 : 0640);
        // Each file gets its own time, 1500000000 + i seconds for access and modification, so a
        // restore that resets times or swaps files changes times_below.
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

    // The whole listing and every time must match the pictures taken before the install.
    EXPECT_EQ(host.tree("/usr/zelvo/stashwell"), tree);
    EXPECT_EQ(times_below(host, "/usr/zelvo/stashwell"), times);
    EXPECT_EQ(host.read("/usr/zelvo/stashwell/lib/set3/part10.so"), "old part10.so");
    EXPECT_EQ(host.read(k_record), "");
}

// Only the bare /usr/zelvo exists, so the version file is unreadable; the run ends with status 255
// and the four lines of the refusal on standard error.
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
    // The saved original of catalogd in the backup directory shows the install ran against the
    // product under the given root.
    EXPECT_TRUE(host.exists(std::string(k_backup_dir) + "/catalogd"));
    RunResult listing = host.run({"-hfx_files", "-force", "-swlpath", "/usr/zelvo/"});
    // 34 is the length of "/usr/zelvo/stashwell/bin/catalogd" plus its newline, so the first
    // listed path must have one slash after zelvo, not two.
    EXPECT_EQ(listing.out.substr(0, 34), "/usr/zelvo/stashwell/bin/catalogd\n");
}

// The patch's own scripts around the installation and the uninstall.
TEST(WholeRun, FailingPreScripts)
{
    E2E_REQUIRE_HOSTS();
    // The second argument of product_patch adds three script tables, one each for the preprocess,
    // install_failure and uninstall_pre roles.
    Patch patch = product_patch(
        "", "\n[[file]]\nsource = \"p/preprocess_install_98765.sh\"\ndir = \"/stashwell/scripts\"\n"
            "role = \"preprocess\"\n"
            "\n[[file]]\nsource = \"p/install_failure_98765\"\ndir = \"/stashwell/scripts\"\n"
            "role = \"install_failure\"\n"
            "\n[[file]]\nsource = \"p/pre_proc_uninstall_98765.pl\"\ndir = \"/stashwell/scripts\"\n"
            "role = \"uninstall_pre\"\n");
    // Exiting 1 makes the pre-install script refuse; the checks below show no file was touched and
    // no backup was made.
    patch.files["p/preprocess_install_98765.sh"] = "#!/bin/sh\necho pre-install refuses\nexit 1\n";
    patch.files["p/install_failure_98765"] = "#!/bin/sh\necho failure script ran\n";
    patch.files["p/pre_proc_uninstall_98765.pl"] = "#!/bin/sh\nexit 4\n";
    FakeHost host;
    add_product(host);
    host.add_installer(build_installer(patch));

    RunResult install = host.run({"-force"});
    EXPECT_EQ(install.status, 1);
    std::string pre = "/usr/zelvo/stashwell/scripts/preprocess_install_98765.sh";
    // The reported value is a raw wait status: exit code 1 shifted left by eight bits is 256.
    EXPECT_EQ(install.err, "Error executing: \"" + pre + "\"  -force, returned 256\n");
    // The install-failure script still runs after the refused pre-processing, and its output
    // appears between its two banners.
    EXPECT_EQ(install.out,
              "\nStarting pre-processing.\n\nExtracting pre-process script -- " + pre +
                  "\n\npre-install refuses\n\nStarting install failure processing.\n"
                  "\nExtracting install failure script -- "
                  "/usr/zelvo/stashwell/scripts/install_failure_98765\n\nfailure script ran\n"
                  "\ninstall failure complete.\n\n");
    EXPECT_EQ(host.read(k_catalogd), "old catalogd\n");
    EXPECT_FALSE(host.exists(k_backup_dir));

    // The uninstall's pre script exits 4, reported as 4 * 256 = 1024.
    RunResult uninstall = host.run({"-force", "-uninstall"});
    EXPECT_EQ(uninstall.status, 1);
    EXPECT_EQ(uninstall.err, "Error executing: \"/usr/zelvo/stashwell/scripts/"
                             "pre_proc_uninstall_98765.pl\"  -force, returned 1024\n");
    // 34 characters cover the leading newline, the banner and the two newlines after it.
    EXPECT_EQ(uninstall.out.substr(0, 34), "\nStarting pre-process uninstall.\n\n");
}

// An appliance patch uses its fixed root without asking for a base directory.
TEST(WholeRun, AppliancePatchNeverAsksForTheBaseDirectory)
{
    E2E_REQUIRE_HOSTS();
    Patch patch;
    // The file's dir is absolute, /opt/dodav/bin, and it carries plugin = "DODAV", matching the
    // DODAV_3.0 target.
    patch.manifest =
        "[patch]\nproduct = \"SW\"\ntarget_version = \"DODAV_3.0\"\n"
        "parent_ticket = 1\nservice_ticket = 2\nhfx = 3\nplatform = \"rerozU_x86\"\n"
        "readme = \"Appliance fix.\"\n"
        "\n[[file]]\nsource = \"tool\"\ndir = \"/opt/dodav/bin\"\nplugin = \"DODAV\"\n";
    patch.files["tool"] = "new tool\n";
    FakeHost host;
    host.write("/etc/dodav-release", "dodav-release = 3.0\n");
    host.add_installer(build_installer(patch));
    // Standard input holds two answers, y and n; the run still ends at the Continue? prompt with
    // status 1 and the exit message.
    RunResult run = host.run(
        {}, {.stdin_text = "y\nn\n", .log_path = "/inst/patch/appliance/backup/pack/pack.history"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("base installation directory"), std::string::npos);
    EXPECT_NE(run.out.find("\nDeliverables:\n--\n/opt/dodav/bin/tool\n"), std::string::npos);
    const std::string tail = "Continue?  [y,n] (y) \nThis installer is exiting now\n";
    // The size check keeps the subtraction below from wrapping around.
    ASSERT_GE(run.out.size(), tail.size());
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
    EXPECT_NE(run.log.find("This installer is exiting now"), std::string::npos);
}

// The vCenter plug-in patch: the process gate applies to the system check,
// not to the installation, which stops and starts the plug-in's service and
// removes the unpacked archive.
TEST(WholeRun, VcenterPatchIsGatedOnlyInTheSystemCheck)
{
    E2E_REQUIRE_HOSTS();
    Patch patch;
    patch.manifest = "[patch]\nproduct = \"SW\"\ntarget_version = \"SWVC_2.0\"\n"
                     "parent_ticket = 1\nservice_ticket = 2\nhfx = 3\nplatform = \"rerozU_x86\"\n"
                     "readme = \"Plug-in fix.\"\n"
                     "\n[[file]]\nsource = \"plugin.war\"\ndir = \"/opt/TELVswvcPlugin/webapps\"\n"
                     "plugin = \"swvcplugin\"\n";
    patch.files["plugin.war"] = "new archive\n";
    FakeHost host;
    // The plug-in's version file names 2.0, matching the SWVC_2.0 target.
    host.write("/opt/TELVswvcPlugin/version.txt",
               "VERSION Telvarin Stashwell Plugin for vCenter 2.0\n");
    host.write("/opt/TELVswvcPlugin/webapps/plugin.war", "old archive\n");
    // A file inside the unpacked archive directory, which the install must remove.
    host.write("/opt/TELVswvcPlugin/webapps/plugin/index.html", "unpacked");
    // The service script appends "service <argument>" to /var/svc.log, so each stop and start is
    // recorded in order.
    host.write("/etc/init.d/swvcplugin", "#!/bin/sh\necho \"service $1\" >> /var/svc.log\n", 0755);
    host.mkdir("/var/TELVswvcPlugin");
    host.add_installer(build_installer(patch));
    const std::string log = "/var/TELVswvcPlugin/pack/pack.history";

    RunResult check = host.run({"-system_check"}, {.log_path = log});
    EXPECT_EQ(check.status, 1);
    // Reading the plug-in's version empties the root again (the installed
    // version is read a second time by the gate), so the lister is looked
    // for below "/"; unzip complains about the archive that is no zip.
    EXPECT_EQ(check.err, "unzip: short read\nCannot access /stashwell/bin/swps\n"
                         "We failed check service state\n");
    EXPECT_FALSE(host.exists("/var/svc.log"));

    // The install itself is not held back by the gate that failed the check.
    RunResult install = host.run({"-no_questions"}, {.log_path = log});
    EXPECT_EQ(install.status, 0) << install.err;
    EXPECT_EQ(host.read("/opt/TELVswvcPlugin/webapps/plugin.war"), "new archive\n");
    EXPECT_FALSE(host.exists("/opt/TELVswvcPlugin/webapps/plugin"));
    EXPECT_EQ(host.read("/var/svc.log"), "service stop\nservice start\n");
    // The record lives below /var/TELVswvcPlugin, not below /usr/zelvo.
    EXPECT_EQ(host.read("/var/TELVswvcPlugin/HFX/pack/pack.summary"),
              "HFX_SWVC_2.0_PET1_SET2_HFX3\n");
}

// A package-spec patch whose post-install script fails keeps its files and
// ends with status 1 without the install-failure script (no rollback).
TEST(WholeRun, PackageSpecPostInstallFailureKeepsTheFiles)
{
    E2E_REQUIRE_HOSTS();
    Patch patch;
    // install.sh is a package spec (spec_install_sh), install-2.sh a postprocess script that exits
    // 1, and install_failure_2 a failure script that must not run.
    patch.manifest = "[patch]\nproduct = \"SW\"\ntarget_version = \"DODAV_3.0\"\n"
                     "parent_ticket = 1\nservice_ticket = 2\nhfx = 3\nplatform = \"rerozU_x86\"\n"
                     "readme = \"Package fix.\"\n"
                     "\n[[file]]\nsource = \"install.sh\"\ndir = \"/opt/dodav/spec\"\n"
                     "plugin = \"INSTSPEC\"\nspec_install_sh = true\n"
                     "\n[[file]]\nsource = \"install-2.sh\"\ndir = \"/scripts\"\n"
                     "role = \"postprocess\"\n"
                     "\n[[file]]\nsource = \"install_failure_2\"\ndir = \"/scripts\"\n"
                     "role = \"install_failure\"\n";
    patch.files["install.sh"] = "#!/bin/sh\ntouch /var/spec-ran\n";
    patch.files["install-2.sh"] = "#!/bin/sh\nexit 1\n";
    patch.files["install_failure_2"] = "#!/bin/sh\ntouch /var/failure-ran\n";
    FakeHost host;
    host.write("/etc/dodav-release", "dodav-release = 3.0\n");
    host.mkdir("/opt/dodav/spec");
    // Script files without a feature kind lie below the appliance's fixed root.
    host.mkdir("/inst/patch/appliance/backup/scripts");
    // The fake rpm always prints pkg-base and adds pkg-new once the spec script has created
    // /var/spec-ran, so the lists taken before and after the spec differ by one line.
    host.write("/bin/rpm",
               "#!/bin/sh\necho pkg-base\n[ -e /var/spec-ran ] && echo pkg-new\nexit 0\n", 0755);
    host.add_installer(build_installer(patch));
    RunResult run = host.run({"-force", "-appliance"},
                             {.log_path = "/inst/patch/appliance/backup/pack/pack.history"});
    // Status 1 comes from the failing post-install script; the spec script's effect and its file
    // stay in place.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(host.exists("/var/spec-ran"));
    EXPECT_FALSE(host.exists("/var/failure-ran"));
    EXPECT_EQ(run.out.find("Starting install failure processing"), std::string::npos);
    EXPECT_EQ(host.read("/opt/dodav/spec/install.sh"), "#!/bin/sh\ntouch /var/spec-ran\n");
    // The store path is built from the target version, the numbers PET1, SET2 and HFX3, and the
    // platform.
    const std::string store =
        "/inst/patch/appliance/backup/pack/HFX/DODAV_3.0/PET1_SET2_HFX3_rerozU_x86";
    EXPECT_EQ(host.read(store + "/pre-RPM-List.out"), "pkg-base\n");
    EXPECT_EQ(host.read(store + "/post-RPM-List.out"), "pkg-base\npkg-new\n");
    EXPECT_NE(host.read(store + "/diff-RPM-List.out").find("+pkg-new"), std::string::npos);
}

// A patch without files: every mode runs and changes nothing but the
// patch store's bookkeeping.
TEST(WholeRun, EmptyFileTable)
{
    E2E_REQUIRE_HOSTS();
    Patch patch;
    patch.manifest = "[patch]\nproduct = \"SW\"\ntarget_version = \"Stashwell_8.1.0\"\n"
                     "parent_ticket = 4242\nservice_ticket = 98765\nhfx = 3\n"
                     "platform = \"rerozU_x86\"\nreadme = \"Nothing to install.\"\n";
    FakeHost host;
    add_product(host);
    host.add_installer(build_installer(patch));
    std::string before = host.tree("/usr/zelvo/stashwell");
    RunResult listing = host.run({"-force", "-hfx_files"});
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(listing.out, "");
    RunResult install = host.run({"-force"});
    EXPECT_EQ(install.status, 0) << install.err;
    EXPECT_EQ(install.out, "\nExtracting...\n\nInstallation complete.\n\n");
    EXPECT_EQ(host.read(k_record), k_record_line);
    RunResult uninstall = host.run({"-force", "-uninstall"});
    EXPECT_EQ(uninstall.status, 0) << uninstall.err;
    EXPECT_EQ(host.read(k_record), "");
    // The uninstall empties the record again and leaves the product tree unchanged.
    EXPECT_EQ(host.tree("/usr/zelvo/stashwell"), before);
}
