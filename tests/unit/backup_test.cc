/*
 * Tests the step that saves each destination's original into the backup directory before install
 * (create_uninstall_files), the directory cleanup it falls back on, and the helpers same_content
 * and copy_file. Each test makes a Scratch root, a TableFixture over the file table g_files and
 * points the backup directory into it with use_backup_dir; entry 0 is abc and entry 1 is empty.
 * Settings such as g_files fields, g_silent, g_no_questions and g_force are set just before a call
 * and reset just after it, so later tests and cases start from the defaults. capture hands back
 * the call's result and what it printed; create_uninstall_files gives 1 to go on and 0 to stop.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <utime.h>

#include "common/checked.h"
#include "payload/crc.h"
#include "product/patch_store.h"
#include "table_fixture.h"
#include "transaction/backup.h"
#include "transaction/file_utils.h"

namespace
{

// The names in `dir`, in the order it lists them, without "." and "..".
std::vector<std::string> listing(const std::string &dir)
{
    // A directory that cannot be opened gives an empty list instead of a crash.
    std::vector<std::string> names;
    DIR *stream = opendir(dir.c_str());
    while (struct dirent *entry = stream ? readdir(stream) : nullptr)
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    if (stream)
        closedir(stream);
    return names;
}

// Returns -1 when stat fails, so a missing file never matches a real time.
time_t mtime(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

}  // namespace

TEST(Backup, SavesOriginalsWithTheirTimesAndCopiesTheInstaller)
{
    Scratch root;
    TableFixture table(root);
    use_backup_dir(root);
    root.write(k_abc_path, "original abc\n", 0755);
    root.write(k_empty_path, "original empty\n", 0644);
    // abc's access and modification times are set to 1000000000 seconds, so the saved copy can be
    // shown to keep the old time rather than the time of copying.
    struct utimbuf old_times = {1000000000, 1000000000};
    utime(root.at(k_abc_path).c_str(), &old_times);
    root.write("/bin/my-installer", "installer bytes", 0755);

    std::string self = root.at("/bin/my-installer");
    Outcome run = capture([&] { return create_uninstall_files(self.c_str()); });
    EXPECT_EQ(run.result, 1);
    // A run with nothing to skip and nothing failing prints nothing at all.
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_EQ(root.read(std::string(k_backup) + "/abc"), "original abc\n");
    EXPECT_EQ(root.read(std::string(k_backup) + "/empty"), "original empty\n");
    // Saved originals are mode 0600 whatever their own mode was (abc was 0755), while the
    // installer copy gets 0500.
    EXPECT_EQ(root.mode(std::string(k_backup) + "/abc"), 0600);
    EXPECT_EQ(mtime(root.at(std::string(k_backup) + "/abc")), 1000000000);
    EXPECT_EQ(root.read(std::string(k_backup) + "/my-installer"), "installer bytes");
    EXPECT_EQ(root.mode(std::string(k_backup) + "/my-installer"), 0500);
    EXPECT_FALSE(root.exists(std::string(k_backup) + "/postprocess_install"));
}

// Two entries with one name: the first location is saved, the second shares
// its slot.
TEST(Backup, DuplicateNamesShareOneSlot)
{
    Scratch root;
    TableFixture table(root);
    use_backup_dir(root);
    // Renaming entry 1 to abc gives two entries one name; it is renamed back straight after the
    // call so no failed check can leave it changed.
    g_files[1].name = "abc";
    root.write(k_abc_path, "first\n");
    root.write("/stashwell/lib/abc", "second\n");
    root.write("/inst", "x");
    std::string self = root.at("/inst");
    Outcome run = capture([&] { return create_uninstall_files(self.c_str()); });
    g_files[1].name = "empty";
    EXPECT_EQ(run.result, 1);
    // Only the second location is reported, and the slot keeps the bytes of the first location.
    EXPECT_EQ(run.out, "Skipping creation of backup file for " + root.at("/stashwell/lib/abc") +
                           ", file is being installed in multiple locations and already created "
                           "backup copy.\n");
    EXPECT_EQ(root.read(std::string(k_backup) + "/abc"), "first\n");
}

TEST(Backup, LeftoverSavedCopyStopsTheRun)
{
    Scratch root;
    TableFixture table(root);
    use_backup_dir(root);
    root.write(k_abc_path, "current\n");
    root.write(std::string(k_backup) + "/abc", "from an earlier installation\n");
    // The installer path does not exist, but the run must stop at the leftover copy, reporting it
    // and leaving it untouched.
    Outcome run = capture([&] { return create_uninstall_files("/nonexistent/inst"); });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.err, "\nThe file 'abc' was not expected to exist at " + root.at(k_backup) +
                           "\n\nThis HFX was previously installed some time in the past.  It may "
                           "have been overwritten by another HFX or a product re-install.  Please "
                           "contact Support for assistance.\n");
    EXPECT_EQ(root.read(std::string(k_backup) + "/abc"), "from an earlier installation\n");
}

TEST(Backup, MissingDestinations)
{
    Scratch root;
    TableFixture table(root);
    use_backup_dir(root);
    // An optional destination that is missing is skipped and marked skip; one marked create is
    // marked created; neither is saved.
    g_files[0].optional = 1;
    g_files[1].create = 1;
    root.write("/inst", "x");
    std::string self = root.at("/inst");
    Outcome run = capture([&] { return create_uninstall_files(self.c_str()); });
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.out, "Skipping creation of backup file for " + root.at(k_abc_path) +
                           ", file not required.\nSkipping creation of backup file for " +
                           root.at(k_empty_path) + ", file is being created.\n");
    EXPECT_EQ(g_files[0].skip, 1);
    EXPECT_EQ(g_files[1].created, 1);
}

// A copy that fails empties the backup directory, but for installer copies.
TEST(Backup, FailedCopyCleansUp)
{
    Scratch root;
    TableFixture table(root);
    use_backup_dir(root);
    root.write(k_abc_path, "original abc\n");
    // The empty entry's destination is a directory, so copying it fails after abc has already been
    // saved.
    Scratch::make_dirs(root.at(k_empty_path));  // a directory cannot be read as a file
    // A file named hfxinstaller in the backup directory must survive the cleanup.
    root.write(std::string(k_backup) + "/hfxinstaller", "kept");
    Outcome run = capture([&] { return create_uninstall_files("/nonexistent/inst"); });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.err, "Cannot open source file " + root.at(k_empty_path) +
                           " for copying\n  The reason: not a regular file.\n"
                           "Error copying empty to backup directory\n"
                           "Uninstall files failed to be created, it's not safe to continue\n"
                           "Cleaning up uninstall files at " +
                           root.at(k_backup) + "\nClean up complete\n");
    // abc was saved before the failure, so its absence shows the cleanup removed it.
    EXPECT_FALSE(root.exists(std::string(k_backup) + "/abc"));
    EXPECT_FALSE(root.exists(std::string(k_backup) + "/empty"));
    EXPECT_EQ(root.read(std::string(k_backup) + "/hfxinstaller"), "kept");
}

// The installer started by a bare name cannot be copied: the continue rules.
TEST(Backup, FailedSelfCopy)
{
    // mode points at the switch set for the case (silent, no questions, or none for interactive),
    // answers is what standard input holds, and err_tail is the expected end of the error text.
    struct {
        const char *what;
        int32_t *mode;
        int force;
        std::string answers;
        int result;
        std::string err_tail;
    } cases[] = {
        {"silent with force", &g_silent, 1, "", 1, ""},
        {"no questions without force", &g_no_questions, 0, "", 0,
         "Re-run with force option to continue without copying the install program.\n"
         "\nThis installer is exiting now\n"},
        {"interactive yes", nullptr, 0, "y\n", 1, ""},
        {"interactive no", nullptr, 0, "n\n", 0, "\nThis installer is exiting now\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch root;
        TableFixture table(root);
        use_backup_dir(root);
        root.write(k_abc_path, "original abc\n");
        root.write(k_empty_path, "original empty\n");
        if (c.mode)
            *c.mode = 1;
        g_force = c.force;
        // A bare name that is not in the current directory cannot be opened, so the self-copy
        // fails after both originals were saved.
        Outcome run = capture([] { return create_uninstall_files("hfx-not-in-cwd"); }, c.answers);
        if (c.mode)
            *c.mode = 0;
        g_force = 0;
        EXPECT_EQ(run.result, c.result);
        // Only for the runs that are not silent is the full warning text checked.
        if (c.mode != &g_silent) {
            EXPECT_EQ(run.err, "Cannot open source file hfx-not-in-cwd for copying\n"
                               "  The reason: No such file or directory.\n"
                               "\nWarning: Failed to copy this install program to backup "
                               "directory:\n" +
                                   root.at(k_backup) +
                                   "\n\nThis is used for easier uninstallation of the HFX.\n"
                                   "The HFX may still be uninstalled via any copy of this "
                                   "program.\nThis is only a warning and does not affect the "
                                   "installation of the actual HFXs.\n" +
                                   c.err_tail);
        }
        // Stopping empties the backup directory.
        EXPECT_EQ(root.exists(std::string(k_backup) + "/abc"), c.result == 1);
    }
}

// The installer running from the backup directory is never copied onto itself.
TEST(Backup, SelfCopyOntoTheRunningInstallerIsRefused)
{
    Scratch root;
    TableFixture table(root);
    use_backup_dir(root);
    // Both entries are made optional and neither destination exists, so only the self-copy is left
    // to do.
    g_files[0].optional = g_files[1].optional = 1;
    root.write(std::string(k_backup) + "/hfxinstaller", "me");
    // The same file under another spelling of its path.
    std::string self = root.at("/pack/HFX/../HFX/backup/hfxinstaller");
    // Silent with force lets a refused self-copy go on instead of stopping the run.
    g_silent = g_force = 1;
    Outcome run = capture([&] { return create_uninstall_files(self.c_str()); });
    g_silent = g_force = 0;
    EXPECT_EQ(run.result, 1);
    // The running installer must keep its bytes; copying a file onto itself would destroy it.
    EXPECT_EQ(root.read(std::string(k_backup) + "/hfxinstaller"), "me");
}

TEST(FileUtils, DirCleanup)
{
    Scratch root;
    root.write("/d/a", "1");
    root.write("/d/my-hfxinstaller-copy", "2");
    Scratch::make_dirs(root.at("/d/sub"));
    // d holds a plain file, a file whose name contains hfxinstaller, and a sub-directory.
    Outcome run = capture([&] { return dir_cleanup(root.at("/d").c_str()); });
    EXPECT_EQ(run.result, 0);  // the sub-directory cannot be deleted
    EXPECT_EQ(run.err,
              "Could not delete the file " + root.at("/d/sub") + ", please remove manually.\n");
    EXPECT_FALSE(root.exists("/d/a"));
    // The file whose name contains hfxinstaller is kept.
    EXPECT_TRUE(root.exists("/d/my-hfxinstaller-copy"));

    root.write("/plain", "x");
    // A path that is a plain file gives 1 with a note on standard output.
    Outcome plain = capture([&] { return dir_cleanup(root.at("/plain").c_str()); });
    EXPECT_EQ(plain.result, 1);
    EXPECT_EQ(plain.out,
              "'" + root.at("/plain") + "' is not a directory.... ignoring this file.\n");

    // A directory that does not exist gives 0 and asks for manual removal.
    Outcome missing = capture([&] { return dir_cleanup(root.at("/none").c_str()); });
    EXPECT_EQ(missing.result, 0);
    EXPECT_EQ(missing.err, "Error removing saved files, please manually remove files under: " +
                               root.at("/none") + "\n");
}

// A directory large enough to be emptied on several threads: every file
// goes, and what cannot go is told in the order the directory lists it.
TEST(FileUtils, DirCleanupOfAManyFileDirectoryReportsInListingOrder)
{
    Scratch root;
    for (int i = 0; i < 700; i++) {
        std::string name = "/big/f" + std::to_string(i);
        // i % 97 == 5 picks i = 5, 102, 199, 296, 393, 490, 587 and 684, which makes 8 directories
        // among the 700 entries.
        if (i % 97 == 5)
            Scratch::make_dirs(root.at(name));  // cannot be deleted as a file
        else
            root.write(name, "saved");
    }
    root.write("/big/hfxinstaller", "me");
    std::string expected;
    // The expected report is built from the listing before the cleanup runs, in the order the
    // directory lists it, and dir_cleanup must report in that same order.
    for (const std::string &name : listing(root.at("/big"))) {
        struct stat st;
        if (lstat(root.at("/big/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            expected += "Could not delete the file " + root.at("/big/" + name) +
                        ", please remove manually.\n";
    }

    Outcome run = capture([&] { return dir_cleanup(root.at("/big").c_str()); });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.err, expected);
    // What remains is the installer copy and the 8 directories, so 9 entries.
    EXPECT_EQ(listing(root.at("/big")).size(), 1u + 8u);  // the installer copy, the directories
    EXPECT_EQ(root.read("/big/hfxinstaller"), "me");
}

// Recovery keeps a destination that equals its saved copy.  A file written
// over in place and cut short by a kill can keep its original's size, so
// only the bytes may decide: here the damage keeps the checksum too.
TEST(FileUtils, SameContentComparesTheBytes)
{
    Scratch root;
    use_backup_dir(root);
    std::string original(70000, 'o');
    // Bytes of i * 7 % 251 make the content vary, so the XOR below really changes it.
    for (size_t i = 0; i < original.size(); i++)
        original[i] = static_cast<char>(i * 7 % 251);
    // XOR with the checksum's generator polynomial leaves a same-sized
    // file's checksum as it was.
    std::string twin = original;
    const unsigned char generator[] = {0x01, 0x04, 0xC1, 0x1D, 0xB7};
    for (size_t i = 0; i < sizeof generator; i++)
        twin[40000 + i] = static_cast<char>(twin[40000 + i] ^ generator[i]);
    // Both assertions make the case meaningful: the checksums agree while the bytes differ.
    ASSERT_EQ(crc_buf(0, original.data(), original.size()), crc_buf(0, twin.data(), twin.size()));
    ASSERT_NE(original, twin);

    struct {
        const char *what;
        std::string destination;
        int same;
    } cases[] = {
        {"identical", original, 1},
        {"same size and checksum, other bytes", twin, 0},
        {"shorter", original.substr(0, 69999), 0},
    };
    std::string saved = root.at(std::string(k_backup) + "/abc");
    root.write(std::string(k_backup) + "/abc", original, 0600);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        root.write("/stashwell/bin/abc", c.destination, 0644);
        // same_content gives 1 only for identical bytes; the twin and a file one byte shorter both
        // give 0.
        EXPECT_EQ(same_content(saved.c_str(), root.at("/stashwell/bin/abc").c_str()), c.same);
    }
}

TEST(FileUtils, CopyFileRefusesItselfAndKeepsTheDestinationsInode)
{
    Scratch root;
    root.write("/src", "new bytes");
    // The destination is longer than the source and has mode 0751, so truncation and mode keeping
    // can both be seen.
    root.write("/dst", "old, and longer than the new bytes", 0751);
    struct stat before, after;
    stat(root.at("/dst").c_str(), &before);
    EXPECT_EQ(copy_file(root.at("/src").c_str(), root.at("/dst").c_str()), 1);
    stat(root.at("/dst").c_str(), &after);
    EXPECT_EQ(root.read("/dst"), "new bytes");
    // The inode is the same, so the destination was rewritten in place and not replaced by a new
    // file.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(root.mode("/dst"), 0751);

    // "//src" names the same file as "/src" by another spelling; copy_file gives 0, prints why,
    // and leaves the source untouched.
    Outcome same =
        capture([&] { return copy_file(root.at("/src").c_str(), root.at("//src").c_str()); });
    EXPECT_EQ(same.result, 0);
    EXPECT_EQ(same.err, "Source and dest are the same, copy_file cannot complete\n");
    EXPECT_EQ(root.read("/src"), "new bytes");
}

// A self-copy that fails before it opened its target (a bare program name
// not in the current directory) leaves an earlier installer copy alone.
TEST(Backup, FailedSelfCopyKeepsAnEarlierCopy)
{
    Scratch root;
    TableFixture table(root);
    use_backup_dir(root);
    root.write(k_abc_path, "original abc\n");
    root.write(k_empty_path, "original empty\n");
    root.write(std::string(k_backup) + "/hfxinstaller", "earlier copy");
    // With no questions and force, a self-copy that fails lets the run go on with result 1.
    g_no_questions = g_force = 1;
    Outcome run = capture([] { return create_uninstall_files("hfxinstaller"); });
    g_no_questions = g_force = 0;
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(root.read(std::string(k_backup) + "/hfxinstaller"), "earlier copy");
}

// An installer started under the name of one of the patch's files never
// takes that file's slot: the saved original stays, the copy is given up.
TEST(Backup, SelfCopyNeverOverwritesASavedOriginal)
{
    Scratch root;
    TableFixture table(root);
    use_backup_dir(root);
    root.write(k_abc_path, "original abc\n");
    root.write(k_empty_path, "original empty\n");
    // The installer lies in /bin under the name abc, the same name as the patch's first file.
    root.write("/bin/abc", "installer bytes", 0755);
    std::string self = root.at("/bin/abc");
    g_no_questions = g_force = 1;
    Outcome run = capture([&] { return create_uninstall_files(self.c_str()); });
    g_no_questions = g_force = 0;
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(root.read(std::string(k_backup) + "/abc"), "original abc\n");
    // find must give 0: the two warnings are the very start of standard error, and nothing comes
    // before them.
    EXPECT_EQ(run.err.find("\nWarning: The installer is named like the file abc of this HFX: the "
                           "saved copy of that file is not overwritten.\n\nWarning: Failed to "
                           "copy this install program to backup directory:\n"),
              0u)
        << run.err;
}
