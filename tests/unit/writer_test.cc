#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <functional>

#include "common/checked.h"
#include "product/patch_store.h"
#include "table_fixture.h"
#include "transaction/writer.h"

namespace
{

// A payload of `size` patterned bytes in one chunk, and an empty chunk.
struct BigPayload {
    explicit BigPayload(size_t size) : bytes(size, '\0')
    {
        for (size_t i = 0; i < size; i++)
            bytes[i] = static_cast<char>('a' + i % 23);
        pieces[0] = {size, reinterpret_cast<const unsigned char *>(bytes.data())};
        pieces[1] = {0, nullptr};
        list[0] = &pieces[0];
        list[1] = &pieces[1];
    }
    std::string bytes;
    chunk pieces[2];
    const chunk *list[2];
};

}  // namespace

TEST(Writer, WritesEveryFileWithTheRightMode)
{
    Scratch root;
    TableFixture table(root);
    BigPayload big(200000);  // larger than one write piece
    const chunk *const *saved_chunks = g_files[1].chunks;
    g_files[1].chunks = big.list;
    g_files[1].num_chunks = 2;
    root.write(k_abc_path, "old abc, longer than the new one\n", 0751);
    Scratch::make_dirs(root.at("/stashwell/lib"));
    g_files[1].was_missing = 1;
    Outcome run = capture(extract_all_files);
    g_files[1].chunks = saved_chunks;
    g_files[1].num_chunks = 0;
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.out,
              "\nExtracting...\n" + root.at(k_abc_path) + "\n" + root.at(k_empty_path) + "\n");
    EXPECT_EQ(root.read(k_abc_path), "abc");
    EXPECT_EQ(root.mode(k_abc_path), 0751);  // rewritten in place
    EXPECT_EQ(root.read(k_empty_path), big.bytes);
    EXPECT_EQ(root.mode(k_empty_path), 0500);  // new files are owner read and execute
    EXPECT_EQ(g_files[0].written + g_files[1].written + g_files[2].written, 2);
}

TEST(Writer, SymbolicLinkLoopIsReplaced)
{
    Scratch root;
    TableFixture table(root);
    g_files[1].skip = 1;
    Scratch::make_dirs(root.at("/stashwell/bin"));
    ASSERT_EQ(symlink(root.at(k_abc_path).c_str(), root.at(k_abc_path).c_str()), 0);
    g_files[0].replace_symlink = 1;
    g_files[0].was_missing = 1;
    Outcome run = capture(extract_all_files);
    EXPECT_EQ(run.result, 1);
    struct stat st;
    ASSERT_EQ(lstat(root.at(k_abc_path).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(root.read(k_abc_path), "abc");
    EXPECT_EQ(root.mode(k_abc_path), 0500);
}

TEST(Writer, OpenFailureStops)
{
    Scratch root;
    TableFixture table(root);
    // No directory for the first file: it cannot be opened.
    Outcome run = capture(extract_all_files);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.err, "Error opening " + root.at(k_abc_path) + ": No such file or directory\n");
    EXPECT_EQ(g_files[0].written, 0);
}

TEST(Rollback, RestoresRemovesAndEmptiesTheBackup)
{
    Scratch root;
    TableFixture table(root);
    use_backup_dir(root);
    root.write(std::string(k_backup) + "/abc", "original abc\n");
    root.write(std::string(k_backup) + "/hfxinstaller", "installer");
    root.write(k_abc_path, "half written");
    root.write(k_empty_path, "created by the installation");
    g_files[0].written = g_files[1].written = 1;
    g_files[1].created = 1;
    Outcome run = capture(rollback_install);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(root.read(k_abc_path), "original abc\n");
    EXPECT_FALSE(root.exists(k_empty_path));
    EXPECT_EQ(run.out, "Rollback succeeded for file " + root.at(k_abc_path) +
                           ".\nRollback successful.\n\nCleaning up the uninstallation files\n");
    EXPECT_EQ(run.err, "Rollback succeeded for file " + root.at(k_empty_path) + ".\n");
    EXPECT_FALSE(root.exists(std::string(k_backup) + "/abc"));
    EXPECT_TRUE(root.exists(std::string(k_backup) + "/hfxinstaller"));
}

// A created file that is already gone counts as rolled back, silently; the
// second of two entries with one name comes back from the single copy.
TEST(Rollback, GoneCreatedFileAndSharedSlot)
{
    Scratch root;
    TableFixture table(root);
    use_backup_dir(root);
    g_files[1].name = "abc";
    root.write(std::string(k_backup) + "/abc", "original\n");
    root.write(k_abc_path, "new");
    root.write("/stashwell/lib/abc", "new");
    g_files[0].written = g_files[1].written = 1;
    Outcome run = capture(rollback_install);
    g_files[1].name = "empty";
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(root.read(k_abc_path), "original\n");
    EXPECT_EQ(root.read("/stashwell/lib/abc"), "original\n");

    Scratch other;
    TableFixture again(other);
    g_files[1].written = g_files[1].created = 1;
    use_backup_dir(other);
    Outcome gone = capture(rollback_install);
    EXPECT_EQ(gone.result, 1);
    EXPECT_EQ(gone.err, "");
}

// Every entry is attempted; one failure keeps the backup for a manual repair.
TEST(Rollback, FailureLeavesTheBackupUntouched)
{
    Scratch root;
    TableFixture table(root);
    use_backup_dir(root);
    root.write(std::string(k_backup) + "/empty", "original empty\n");
    root.write(k_abc_path, "new");
    root.write(k_empty_path, "new");
    g_files[0].written = g_files[1].written = 1;  // abc was never saved
    Outcome run = capture(rollback_install);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.err, "Rollback failed for file " + root.at(k_abc_path) +
                           ": unable to find backup file\n1 files failed rollback.\n");
    EXPECT_EQ(root.read(k_empty_path), "original empty\n");
    EXPECT_TRUE(root.exists(std::string(k_backup) + "/empty"));
}

// A copy back that fails fails the rollback: no "Rollback successful.", and
// every saved original stays for the next run.
TEST(Rollback, AFailedCopyBackKeepsEverySavedOriginal)
{
    Scratch root;
    TableFixture table(root);
    use_backup_dir(root);
    root.write(std::string(k_backup) + "/abc", "original abc\n");
    root.write(std::string(k_backup) + "/empty", "original empty\n");
    Scratch::make_dirs(root.at(k_abc_path));  // a directory cannot be copied onto
    root.write(k_empty_path, "new");
    g_files[0].written = g_files[1].written = 1;
    Outcome run = capture(rollback_install);
    EXPECT_EQ(run.result, ROLLBACK_FAILED);
    EXPECT_NE(run.err.find("Rollback failed for file " + root.at(k_abc_path) +
                           ": unable to copy back original\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("1 files failed rollback.\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Rollback successful."), std::string::npos) << run.out;
    EXPECT_EQ(root.read(k_empty_path), "original empty\n");
    EXPECT_EQ(root.read(std::string(k_backup) + "/abc"), "original abc\n");
    EXPECT_EQ(root.read(std::string(k_backup) + "/empty"), "original empty\n");
}

namespace
{

// Runs `check` in a child process with its own mount namespace, in which a
// 64 KiB tmpfs is mounted over `dir`; returns what the check reported ("" when
// all held).  The tmpfs vanishes with the child, so the checks run there.
std::string with_tiny_file_system(const std::string &dir, const std::function<std::string()> &check)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string report;
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
            report = "SKIP";
        else
            report = check();
        if (write(fds[1], report.data(), report.size()) < 0)
            _exit(2);
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return report;
}

}  // namespace

// A full file system stops the writing part-way; the rollback puts every
// touched file back byte for byte and removes the file it created.
TEST(Rollback, AfterAFullFileSystem)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a private mount namespace";
    Scratch root;
    TableFixture table(root);
    use_backup_dir(root);
    Scratch::make_dirs(root.at("/stashwell/lib"));
    BigPayload big(200000);  // more than the tiny file system holds
    g_files[1].chunks = big.list;
    g_files[1].num_chunks = 2;
    std::string report = with_tiny_file_system(root.at("/stashwell/lib"), [&] {
        root.write(k_abc_path, "original abc\n");  // on the normal file system
        root.write("/pack/HFX/backup/abc", "original abc\n");
        g_files[1].created = 1;  // "empty" did not exist
        Outcome wrote = capture(extract_all_files);
        std::string problems;
        if (wrote.result != 0 || wrote.err.find("Error writing file " + root.at(k_empty_path)) != 0)
            problems += "write did not fail as expected: " + wrote.err + "\n";
        Outcome back = capture(rollback_install);
        if (back.result != 1)
            problems += "rollback failed: " + back.err + "\n";
        if (root.read(k_abc_path) != "original abc\n")
            problems += "abc not restored\n";
        if (root.exists(k_empty_path))
            problems += "created file left behind\n";
        if (back.out != "Rollback succeeded for file " + root.at(k_abc_path) +
                            ".\nRollback successful.\n\nCleaning up the uninstallation files\n" ||
            back.err != "Rollback succeeded for file " + root.at(k_empty_path) + ".\n")
            problems += "reports: " + back.out + back.err;
        if (root.exists("/pack/HFX/backup/abc"))
            problems += "backup not emptied\n";
        return problems;
    });
    g_files[1].chunks = nullptr;
    g_files[1].num_chunks = 0;
    if (report == "SKIP")
        GTEST_SKIP() << "mount namespaces are not available";
    EXPECT_EQ(report, "");
}
