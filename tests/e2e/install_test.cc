// The whole run: installation, system check, file listing and uninstall of
// a product patch, as an administrator runs them.
#include <gtest/gtest.h>

#include "harness.h"
#include "product_host.h"

using namespace e2e;

namespace
{

// Each test or case that builds one of these gets its own fresh host tree with the product laid
// down by add_product, then the installer copied in as /hfxinstaller; the host and its files go
// away with the object.
struct Installed {
    FakeHost host;
    // Not explicit and defaulting to product_patch(), so `Installed t;` and `Installed t(patch);`
    // both work; the product is added before the installer so the host is complete before any run.
    Installed(const Patch &patch = product_patch())
    {
        add_product(host);
        host.add_installer(build_installer(patch));
    }
};

}  // namespace

TEST(Install, ForcedInstallThenUninstallRestoresTheProduct)
{
    E2E_REQUIRE_HOSTS();
    Installed t;
    FakeHost &host = t.host;
    // A picture of the product tree taken before anything runs; after install and uninstall the
    // same lines (type, mode, size, path) must come back, so any leftover file or changed mode
    // fails the test.
    std::string before = host.tree("/usr/zelvo/stashwell");

    RunResult installed = host.run({"-force"});
    EXPECT_EQ(installed.status, 0) << installed.err;
    EXPECT_EQ(installed.err, "");
    EXPECT_EQ(host.read(k_catalogd), "new catalogd\n");
    EXPECT_EQ(host.read(k_libindex), "new index\n");
    EXPECT_EQ(host.mode(k_catalogd), 0755);  // rewritten in place
    EXPECT_EQ(host.read(k_record), k_record_line);
    // Sorted picture of the backup directory: a 0700 directory holding catalogd at 0600 with 13
    // bytes ("old catalogd\n"), the installer copy at 0500 with the size of /hfxinstaller, and
    // libindex.so at 0600 with 10 bytes ("old index\n"); the saved copies are the originals, not
    // the new files.
    EXPECT_EQ(host.tree(k_backup_dir), std::string("d 0700 0 ") + k_backup_dir + "\n" +
                                           "f 0600 13 " + k_backup_dir + "/catalogd\n" + "f 0500 " +
                                           std::to_string(host.read("/hfxinstaller").size()) + " " +
                                           k_backup_dir + "/hfxinstaller\n" + "f 0600 10 " +
                                           k_backup_dir + "/libindex.so\n");
    // Post-processing starts only after the installation is reported complete; the two messages
    // must appear in this order with exactly these blank lines.
    EXPECT_NE(installed.out.find("\nInstallation complete.\n\n\nStarting post-processing.\n"),
              std::string::npos);
    // The script's line ends with the arguments of the run: "-force" here, nothing in
    // InteractiveRoad, which passes none.
    EXPECT_NE(installed.out.find("post-install ran:-force\n"), std::string::npos);
    // The script is part of the payload (RootLengthLimit lists it under -hfx_files) but is not
    // left behind at its destination.
    EXPECT_FALSE(host.exists("/usr/zelvo/stashwell/scripts/install-98765.sh"));

    RunResult removed = host.run({"-force", "-uninstall"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.err, "");
    EXPECT_EQ(host.tree("/usr/zelvo/stashwell"), before);
    EXPECT_EQ(host.read(k_catalogd), "old catalogd\n");
    // The record reads as empty after the uninstall, so the patch's line has been taken out of it.
    EXPECT_EQ(host.read(k_record), "");
    // Only the saved originals are gone; the installer copy stays in the backup directory after a
    // successful uninstall.
    EXPECT_EQ(host.tree(k_backup_dir), std::string("d 0700 0 ") + k_backup_dir + "\n" + "f 0500 " +
                                           std::to_string(host.read("/hfxinstaller").size()) + " " +
                                           k_backup_dir + "/hfxinstaller\n");
    // Each destination is listed on its own line, indented by seven spaces, in payload order.
    EXPECT_NE(removed.out.find("\nUninstalling:\n       " + std::string(k_catalogd) + "\n       " +
                               k_libindex + "\n"),
              std::string::npos);
    EXPECT_NE(removed.out.find("\nUninstallation complete.\n\n"), std::string::npos);
}

// The interactive road: disclaimer, base directory, readme, then install.
TEST(Install, InteractiveRoad)
{
    E2E_REQUIRE_HOSTS();
    Installed t;
    // Three answers: "y" acknowledges the disclaimer, the empty line takes the default base
    // directory, and "yes" answers the Continue question after the readme.
    RunResult run = t.host.run({}, {.stdin_text = "y\n\nyes\n"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The answers are not echoed to standard output, so each prompt is directly followed by the
    // next output; only this prefix is fixed, as the file checksums come after it.
    std::string head = banner() + k_disclaimer +
                       "\nDo you acknowledge this disclaimer?   [y,n] (y) "
                       "\nThis installer will use the following as the base installation "
                       "directory:\n  /usr/zelvo\n\nIs this the correct path?   [y,n] (y) "
                       "\nOrvanta Bug ID: 98765\nStashwell_8.1.0 rerozU_x86\n\nDeliverables:\n--\n"
                       "/stashwell/bin/catalogd\n/stashwell/lib/libindex.so\n\nAdditional Notes:\n"
                       "--\nStop catalogd first.\nFile checksums:\n--\n";
    EXPECT_EQ(run.out.substr(0, head.size()), head);
    EXPECT_NE(run.out.find("Continue?  [y,n] (y) "), std::string::npos);
    EXPECT_EQ(t.host.read(k_catalogd), "new catalogd\n");
    // The log holds the transcript with the answers and a few log-only lines,
    // the script's own output among them.
    std::string log = mask_times(t.host.read("/usr/zelvo/pack/pack.history"));
    // 31 characters: "Start time: " (12), "(TIME)" (6), two newlines and "logParams: " (11), so
    // the log starts with the masked start time and then the run's parameters.
    EXPECT_EQ(log.substr(0, 31), "Start time: (TIME)\n\nlogParams: ");
    // In the log each prompt is followed by the answer as read; the empty answer leaves the prompt
    // followed by two newlines, and "yes" runs straight into the log-only version line without a
    // newline.
    for (const char *kept : {"Do you acknowledge this disclaimer?   [y,n] (y) y\n",
                             "Is this the correct path?   [y,n] (y) \n\n",
                             "Continue?  [y,n] (y) yesget_swl_version: Stashwell Server 8.1.0\n",
                             "\nInstallation complete.\n\n\nStarting post-processing.\n",
                             "\npost-process complete.\n\nEnd time: (TIME)\n"})
        EXPECT_NE(log.find(kept), std::string::npos) << kept;
    EXPECT_NE(log.find("\npost-install ran:\n"), std::string::npos) << log;
}

TEST(Install, RefusalsOfTheFlow)
{
    E2E_REQUIRE_HOSTS();
    // Each refusal must end with status 1, exactly this standard error and the product untouched;
    // in "path prompt at end of input" the first "Directory not found." is for /nowhere and the
    // second for /also/missing, typed at the prompt.
    struct {
        const char *what;
        std::vector<std::string> args;
        std::string answers;
        std::string err;
    } cases[] = {
        {"disclaimer declined",
         {},
         "n\n",
         "\nThis installer cannot continue if the disclaimer is not acknowledged.\n"},
        {"end of input at a question",
         {},
         "",
         ": Success\nNo answer was read before the end of input, exiting.\n"},
        {"base directory missing, silent",
         {"-no_questions", "-swlpath", "/nowhere"},
         "",
         "\nDirectory not found.\nPlease run in interactive/default mode (without silent and "
         "without no questions options) and provide the path.\n"},
        {"path prompt at end of input",
         {"-swlpath", "/nowhere"},
         "y\n/also/missing\n",
         "\nDirectory not found.\nDirectory not found.\n"
         "\nNo path was entered before the end of input, exiting.\n"},
        {"readme declined", {}, "y\ny\nn\n", ""},
    };
    // A fresh host per case, so a refusal in one case cannot leave state that another case sees.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Installed t;
        RunResult run = t.host.run(c.args, {.stdin_text = c.answers});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        // After any refusal the original is still in place and no record was written.
        EXPECT_EQ(t.host.read(k_catalogd), "old catalogd\n");
        EXPECT_FALSE(t.host.exists(k_record));
    }
}

TEST(Install, RootLengthLimit)
{
    E2E_REQUIRE_HOSTS();
    // 1024 is the longest root accepted and 1025 the first refused, so the two lengths pin the
    // limit exactly.
    for (size_t length : {1024u, 1025u}) {
        SCOPED_TRACE(length);
        FakeHost host;
        host.add_installer(build_installer(product_patch()));
        // Components of at most 200 characters make a root of `length`.
        std::string root = "/r";
        // Trace for 1024: from "/r" (2), five components of 200 give 203, 404, 605, 806 and 1007,
        // then min(200, 1024 - 1007 - 1) = 16 gives 1024; for 1025 the last component is 17.
        while (root.size() < length) {
            size_t part = std::min<size_t>(200, length - root.size() - 1);
            root += "/" + std::string(part ? part : 1, 'd');
        }
        ASSERT_EQ(root.size(), length);
        host.write(root + "/stashwell/bin/version", "Stashwell Server 8.1.0\n");
        // The root is given with a trailing "/", and the log is placed below it, so the session
        // log does not fall outside the long root.
        RunResult run = host.run({"-force", "-hfx_files", "-swlpath", root + "/"},
                                 {.log_path = root + "/pack/pack.history"});
        if (length == 1024) {
            EXPECT_EQ(run.status, 0) << run.err;
            // -hfx_files prints each destination below the root, the post-install script included,
            // one per line.
            EXPECT_EQ(run.out, root + "/stashwell/bin/catalogd\n" + root +
                                   "/stashwell/lib/libindex.so\n" + root +
                                   "/stashwell/scripts/install-98765.sh\n");
        } else {
            EXPECT_EQ(run.status, 1);
            // The message ends without a newline.
            EXPECT_EQ(run.err, "\nExtract location is too long, exiting for safety");
        }
    }
}

TEST(Install, SystemCheckChangesNothing)
{
    E2E_REQUIRE_HOSTS();
    Installed t;
    std::string before = t.host.tree("/usr/zelvo");
    RunResult run = t.host.run({"-system_check"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, banner().size()), banner());
    EXPECT_NE(run.out.find("No Stashwell processes are running. Proceeding.\n"), std::string::npos);
    // Only the session log is new.
    std::string after = t.host.tree("/usr/zelvo");
    // The session log is the only new entry expected in the tree; catalogd and the record below
    // confirm that nothing was installed.
    EXPECT_NE(after.find("/usr/zelvo/pack/pack.history"), std::string::npos);
    EXPECT_EQ(t.host.read(k_catalogd), "old catalogd\n");
    EXPECT_FALSE(t.host.exists(k_record));

    // A payload file that runs refuses, also in a system check.
    t.host.write("/usr/zelvo/running", "4711 /usr/zelvo/stashwell/bin/catalogd -d\n");
    // With /usr/zelvo/running naming catalogd's path, the check names catalogd as running and
    // fails with status 1 instead of going on.
    RunResult blocked = t.host.run({"-system_check"});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.err,
              "\nInstallation cannot continue because the following are currently running:\n"
              "catalogd\n\nThese services cannot be running in order to successfully install "
              "this HFX.\nExiting...\nWe failed check service state\n");
}

// A failing post-install script rolls the installation back and runs the
// install-failure script.
TEST(Install, PostInstallFailureRollsBack)
{
    E2E_REQUIRE_HOSTS();
    // The third argument is the post-install script, which exits 3 to trigger the rollback; the
    // added manifest entry gives the patch a file with the install_failure role.
    Patch patch = product_patch("",
                                "\n[[file]]\nsource = \"p/install_failure_98765.sh\"\n"
                                "dir = \"/stashwell/scripts\"\nrole = \"install_failure\"\n",
                                "#!/bin/sh\nexit 3\n");
    patch.files["p/install_failure_98765.sh"] = "#!/bin/sh\necho failure script ran\n";
    Installed t(patch);
    RunResult run = t.host.run({"-force"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(t.host.read(k_catalogd), "old catalogd\n");
    EXPECT_EQ(t.host.read(k_libindex), "old index\n");
    EXPECT_EQ(t.host.read(k_record), "");
    // The installation is first reported complete; the rollback comes after the post-install
    // script fails, and the failure script's output reaches standard output.
    EXPECT_NE(run.out.find("\nInstallation complete.\n\n"), std::string::npos);
    EXPECT_NE(run.out.find("\nStarting install failure processing.\n"), std::string::npos);
    EXPECT_NE(run.out.find("failure script ran\n"), std::string::npos);
    EXPECT_NE(
        run.err.find("Due to post-processing failure, rolling back changes that were made.\n"),
        std::string::npos);
    std::string script = "/usr/zelvo/stashwell/scripts/install-98765.sh";
    // 768 is the raw wait status: exit code 3 shifted left by 8 (3 × 256).
    EXPECT_NE(run.err.find("Error executing: \"" + script + "\"  -force, returned 768\n"),
              std::string::npos);
    // Only the installer copy (and the failed script's saved nothing) remains.
    EXPECT_FALSE(t.host.exists(std::string(k_backup_dir) + "/catalogd"));
    // The installer copy stays in the backup directory after the rollback.
    EXPECT_TRUE(t.host.exists(std::string(k_backup_dir) + "/hfxinstaller"));
}

TEST(Install, ReinstallWithoutUninstallIsRefused)
{
    E2E_REQUIRE_HOSTS();
    Installed t;
    ASSERT_EQ(t.host.run({"-force"}).status, 0);
    // A product re-install puts the originals back; the backup still holds them.
    t.host.write(k_catalogd, "old catalogd\n", 0755);
    t.host.write(k_libindex, "old index\n", 0644);
    RunResult again = t.host.run({"-force"});
    EXPECT_EQ(again.status, 1);
    // The refusal names catalogd, the first destination, in its first 41 characters; the rest of
    // the message is not pinned here.
    EXPECT_EQ(again.err.substr(0, 41), "\nThe file 'catalogd' was not expected to ");
}

TEST(Uninstall, VerificationRefusesBeforeChangingAnything)
{
    E2E_REQUIRE_HOSTS();
    Installed t;
    ASSERT_EQ(t.host.run({"-force"}).status, 0);
    t.host.write(k_libindex, "changed by someone\n", 0644);
    std::string before = t.host.tree("/usr/zelvo/stashwell");
    RunResult run = t.host.run({"-force", "-uninstall"});
    EXPECT_EQ(run.status, 1);
    // The checksums are cksum values of the contents: 2353614128 of "changed by someone\n",
    // 3831453905 of "new index\n" and 2154295932 of "old index\n" (the same pair appears in
    // RecoversFromAFailedInstall).
    EXPECT_EQ(run.err, "Checksum mismatch. HFX installer and installed file do not match.\n File "
                       "checksum at /usr/zelvo/stashwell/lib/libindex.so: 2353614128, Expected "
                       "checksum: 3831453905\nSaved binary and installed binary are not the same "
                       "either.\n File checksum: 2353614128, Saved file checksum: 2154295932\n");
    // The refusal comes before any change: catalogd, which still matched, keeps the new content,
    // and the record keeps its line.
    EXPECT_EQ(t.host.tree("/usr/zelvo/stashwell"), before);
    EXPECT_EQ(t.host.read(k_catalogd), "new catalogd\n");
    EXPECT_EQ(t.host.read(k_record), k_record_line);
}

TEST(Uninstall, MissingSavedCopyRules)
{
    E2E_REQUIRE_HOSTS();
    struct {
        const char *what;
        std::vector<std::string> args;
        std::string answers;
        int status;
    } cases[] = {
        {"interactive, declined", {"-uninstall"}, "y\ny\ny\nn\n", 1},
        {"no questions", {"-uninstall", "-no_questions"}, "", 1},
        {"forced, no questions", {"-uninstall", "-no_questions", "-force"}, "", 0},
        {"forced, interactive", {"-uninstall", "-force"}, "", 0},
    };
    // Without -force a missing saved copy fails the uninstall (status 1) even when the operator is
    // asked; with -force it goes on without any answer, even in interactive mode with empty input.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Installed t;
        ASSERT_EQ(t.host.run({"-force"}).status, 0);
        // Removing the saved catalogd leaves libindex.so's copy, so the forced cases show both
        // roads: one file removed, one restored.
        ASSERT_EQ(unlink(t.host.host_path(std::string(k_backup_dir) + "/catalogd").c_str()), 0);
        RunResult run = t.host.run(c.args, {.stdin_text = c.answers});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.out.find("\nCannot read source file " + std::string(k_backup_dir) +
                               "/catalogd for uninstall\n"),
                  std::string::npos);
        if (c.status == 0) {
            EXPECT_NE(run.out.find("Continuing due to force option.\n"), std::string::npos);
            EXPECT_FALSE(t.host.exists(k_catalogd));  // no original: removed
            EXPECT_EQ(t.host.read(k_libindex), "old index\n");
        } else {
            // A refused uninstall leaves the installed catalogd in place.
            EXPECT_EQ(t.host.read(k_catalogd), "new catalogd\n");
        }
    }
}

// A destination that another patch already replaced needs the operator's
// word (or force); without it nothing is touched.
TEST(Install, AlreadyPatchedDestination)
{
    E2E_REQUIRE_HOSTS();
    // Under delta builds this case cannot be built as the test means it, so it is skipped here.
    if (delta_builds())
        GTEST_SKIP() << "the destination holds no original a delta can be rebuilt from: "
                        "Delta.ADestinationThatIsNotTheOriginalIsRefused covers it";
    Installed t;
    // The original carries another patch's marker line, which makes the destination count as
    // already patched.
    t.host.write(k_catalogd, "old catalogd\n@(#) Stashwell_8.1.0 HFX7_5555\n", 0755);
    RunResult refused = t.host.run({"-no_questions"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "\nFile: /usr/zelvo/stashwell/bin/catalogd is already an HFX.\n"
                           "It contains static string: @(#) Stashwell_8.1.0 HFX7_5555\n"
                           "Re-run with force option to continue and overwrite file.\n"
                           "Installation cannot continue.\n");
    // Without force the refusal comes before the backup directory is even made, and libindex.so is
    // untouched.
    EXPECT_FALSE(t.host.exists(k_backup_dir));
    EXPECT_EQ(t.host.read(k_libindex), "old index\n");

    RunResult forced = t.host.run({"-force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    // Under force the marked file is saved as the original exactly as it was found.
    EXPECT_EQ(t.host.read(std::string(k_backup_dir) + "/catalogd"),
              "old catalogd\n@(#) Stashwell_8.1.0 HFX7_5555\n");
}

// The installed file is still the saved original (an installation that
// failed part-way): the uninstall recognises it and goes on.
TEST(Uninstall, RecoversFromAFailedInstall)
{
    E2E_REQUIRE_HOSTS();
    Installed t;
    ASSERT_EQ(t.host.run({"-force"}).status, 0);
    // Putting the original back makes libindex.so match its saved copy but not the patch, as after
    // an installation that stopped part-way.
    t.host.write(k_libindex, "old index\n", 0644);
    RunResult run = t.host.run({"-force", "-uninstall"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Here the file checksum 2154295932 is that of "old index\n", which equals the saved copy, so
    // the uninstall goes on instead of refusing as in VerificationRefusesBeforeChangingAnything.
    EXPECT_NE(run.out.find("Checksums of HFX installer and installed file do not match.\n File "
                           "checksum: 2154295932, Expected checksum: 3831453905\nHowever the file "
                           "in the saved directory does match,\n indicating we are recovering "
                           "from a failed install.\n"),
              std::string::npos);
    EXPECT_EQ(t.host.read(k_libindex), "old index\n");
    EXPECT_EQ(t.host.read(k_catalogd), "old catalogd\n");
}

// A file the installation created is removed again; the post-uninstall
// script runs; a record that cannot be rewritten keeps the saved copies and
// the journal, so the next run finishes the work, and fails the uninstall.
TEST(Uninstall, CreatedFilePostScriptAndStubbornRecord)
{
    E2E_REQUIRE_HOSTS();
    // newtool is created (it has no original), and the second file gets the post-uninstall role.
    Patch patch = product_patch(
        "", "\n[[file]]\nsource = \"p/newtool\"\ndir = \"/stashwell/bin\"\ncreate = true\n"
            "\n[[file]]\nsource = \"p/post_uninstall-98765.sh\"\ndir = \"/stashwell/scripts\"\n"
            "role = \"uninstall_post\"\n");
    patch.files["p/newtool"] = "a new tool\n";
    patch.files["p/post_uninstall-98765.sh"] = "#!/bin/sh\necho post-uninstall ran\n";
    Installed t(patch);
    ASSERT_EQ(t.host.run({"-force"}).status, 0);
    // A created file gets mode 0500.
    EXPECT_EQ(t.host.mode("/usr/zelvo/stashwell/bin/newtool"), 0500);
    // The record is replaced by a directory: it can be read but not rewritten.
    ASSERT_EQ(unlink(t.host.host_path(k_record).c_str()), 0);
    t.host.mkdir(k_record);

    // The status is 1 even though the files come back: only the record update fails, after the
    // restore and the post-uninstall script.
    RunResult run = t.host.run({"-force", "-uninstall"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_FALSE(t.host.exists("/usr/zelvo/stashwell/bin/newtool"));
    EXPECT_EQ(t.host.read(k_catalogd), "old catalogd\n");
    EXPECT_EQ(run.err, std::string("Reading of pack.summary failed\n"
                                   "Updating pack.summary file failed. Not deleting saved files.\n"
                                   "The journal ") +
                           k_backup_dir +
                           "/hfxinstaller.journal stays: the next run of this installer removes "
                           "the patch's line from pack.summary and the saved files.\n");
    // The journal and the saved catalogd stay so that the next run can finish removing the patch's
    // line and the saved files.
    EXPECT_TRUE(t.host.exists(std::string(k_backup_dir) + "/hfxinstaller.journal"));
    EXPECT_TRUE(t.host.exists(std::string(k_backup_dir) + "/catalogd"));
    // newtool has no saved copy, so the uninstall removes it instead of restoring it.
    EXPECT_NE(run.out.find("\nCannot read source file " + std::string(k_backup_dir) +
                           "/newtool for uninstall\nFile /usr/zelvo/stashwell/bin/newtool will be "
                           "removed.\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("\nStarting post-process uninstall.\n"), std::string::npos);
    EXPECT_NE(run.out.find("post-uninstall ran\n"), std::string::npos);
    const std::string end = "\npost-uninstall ran\n\npost-process uninstall complete.\n\n"
                            "\nUninstallation complete.\n\n";
    // Guards the substr below against output shorter than the expected tail.
    ASSERT_GE(run.out.size(), end.size());
    // The post-uninstall output is followed only by its completion line and the final uninstall
    // message.
    EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end);
}

// Two destinations of one name share one saved original: an installation
// whose two originals differ (or where one is missing) would lose one, and
// is refused before anything changes; with one original for both, both
// come back.
TEST(Install, DestinationsOfOneNameNeedOneOriginal)
{
    E2E_REQUIRE_HOSTS();
    // A second destination in lib64 shares the name libindex.so and gets the same payload bytes.
    Patch patch = product_patch("", "\n[[file]]\nsource = \"q/libindex.so\"\n"
                                    "dir = \"/stashwell/lib64\"\n");
    patch.files["q/libindex.so"] = patch.files["p/libindex.so"];
    const char k_second[] = "/usr/zelvo/stashwell/lib64/libindex.so";
    const struct {
        const char *what;
        const char *second;  // the original at the second destination, or null
        bool installs;
    } cases[] = {
        {"different originals", "another index\n", false},
        {"one missing", nullptr, false},
        {"one original for both", "old index\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Installed t(patch);
        t.host.mkdir("/usr/zelvo/stashwell/lib64");
        if (c.second)
            t.host.write(k_second, c.second);
        std::string before = t.host.tree("/usr/zelvo/stashwell");
        // The same arguments in every case, so only the originals at the two destinations decide
        // the result.
        RunResult run = t.host.run({"-force", "-create"});
        if (!c.installs) {
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find(std::string("\nThe destinations ") + k_libindex + " and " +
                                   k_second +
                                   " share the name libindex.so but hold different originals (or "
                                   "one is missing): this installer keeps one saved original per "
                                   "name and could not give both back.\nNothing was changed.\n"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(t.host.tree("/usr/zelvo/stashwell"), before);
            EXPECT_FALSE(t.host.exists(k_record));
            // A refused case stops here; only the last case goes on to install and uninstall.
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(t.host.read(k_second), "new index\n");
        // Both destinations are restored from the single saved original, which is why their
        // originals had to be the same.
        RunResult removed = t.host.run({"-force", "-uninstall"});
        EXPECT_EQ(removed.status, 0) << removed.err;
        EXPECT_EQ(t.host.read(k_libindex), "old index\n");
        EXPECT_EQ(t.host.read(k_second), "old index\n");
    }
}
