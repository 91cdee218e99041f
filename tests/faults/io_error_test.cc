// Full disks and I/O errors: ENOSPC and EIO injected at each write and fsync
// of an installation and an uninstallation, and a product root on a tiny
// tmpfs.  Each failure gives its own message and status, a failed
// installation is rolled back byte-exact, and nothing is ever lost.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "fault_host.h"
#include "harness.h"
#include "product_host.h"

using namespace e2e;
using namespace faults;

namespace
{

const char k_script[] = "/usr/zelvo/stashwell/scripts/install-98765.sh";

// How the product must look after the run.
enum State {
    PATCHED,
    PATCHED_UNRECORDED,
    BEFORE,
    RESTORED_RECORDED,
    RESTORE_FAILED,
    STILL_INSTALLED,
    CLEANUP_LEFT,  // the product as before, the journal kept for the cleanup
};

// The words of a run that keeps its journal for the next one to finish.
const std::string k_journal_stays = std::string("The journal ") + k_journal + " stays: ";

struct Expected {
    int status;
    State state;
    std::vector<std::string> messages;  // each must appear on stderr
};

bool in_backup(const std::string &target)
{
    return target.rfind(std::string(k_backup_dir) + "/", 0) == 0;
}

std::string name_of(const std::string &path)
{
    return path.substr(path.rfind('/') + 1);
}

bool is_destination(const ProductCase &product, const std::string &target)
{
    return product.originals.count(target) ||
           std::find(product.created.begin(), product.created.end(), target) !=
               product.created.end();
}

// Which call on its target this is, from 1: the journal is written once per
// phase, and each phase fails its own way.
int nth_on_target(const std::vector<Call> &calls, const Call &call)
{
    int nth = 0;
    for (const Call &c : calls)
        if (c.name == call.name && c.target == call.target && c.ordinal <= call.ordinal)
            nth++;
    return nth;
}

const char k_journal_failed[] = "Cannot write the journal ";

// What an installation does when the call on `target` fails with `error`.
Expected install_expected(const ProductCase &product, const Call &call, int nth,
                          const std::string &error)
{
    // An installation that cannot record itself is rolled back.
    const std::string record_failed = "Cannot write the new version of pack.summary (" + error +
                                      "), recording hfx installation failed\n";
    // Phases: begun, targets noted (nothing written yet), recording (the
    // written files are rolled back), committed (the work is complete).
    if (call.target == k_journal)
        return nth < 4 ? Expected{1, BEFORE, {k_journal_failed}} : Expected{0, PATCHED, {}};
    if (call.name == "syncfs")
        return {1,
                BEFORE,
                {nth == 1 ? "Cannot flush the backup directory"
                          : "Cannot flush the written files to disk"}};
    if (call.target == std::string(k_backup_dir) + "/hfxinstaller")
        return {0, PATCHED, {"\nWarning: Failed to copy this install program to backup directory"}};
    if (in_backup(call.target))
        return {1,
                BEFORE,
                {"Error writing file " + call.target + " for copying\n",
                 "Error copying " + name_of(call.target) + " to backup directory\n"}};
    // The directory is flushed first for the journal's name, then for the
    // saved copies' names.
    if (call.target == k_backup_dir)
        return {1, BEFORE, {nth == 1 ? k_journal_failed : "Cannot flush the backup directory"}};
    if (call.target == "/usr/zelvo/pack/tmp_pack.summary")
        return {1, BEFORE, {record_failed, "Rolling back changes that were made.\n"}};
    // The record's rename not made durable is a record not replaced.
    if (call.target == "/usr/zelvo/pack")
        return {1,
                BEFORE,
                {"Cannot put in place the new version of pack.summary (" + error +
                     "), recording hfx installation failed\n",
                 "Rolling back changes that were made.\n"}};
    if (call.target == k_script)
        return {1,
                BEFORE,
                {"Error writing file " + call.target + ", written 0, data_len ",
                 "Due to post-processing failure, rolling back changes that were made.\n"}};
    if (is_destination(product, call.target))
        return {1,
                BEFORE,
                {"Error writing file " + call.target + ", written 0, data_len ",
                 error + "\nThere was an error during HFX installation!\nRolling back changes "
                         "that were made.\n"}};
    return {0, PATCHED, {}};  // the session log, the console
}

// What an uninstallation does when the call on `target` fails.
Expected uninstall_expected(const ProductCase &product, const Call &call, int nth,
                            const std::string &error)
{
    // Phases: begun (nothing changed yet), restored (the record line still
    // goes; the saved copies and the journal stay for the next run),
    // committed (the work is complete).
    if (call.target == k_journal)
        return nth == 1   ? Expected{1, STILL_INSTALLED, {k_journal_failed}}
               : nth == 2 ? Expected{1, RESTORE_FAILED, {k_journal_failed}}
                          : Expected{0, BEFORE, {}};
    if (call.name == "syncfs")
        return {1, RESTORE_FAILED, {"Cannot flush the restored files to disk.\n"}};
    if (call.target == k_backup_dir)
        return nth == 1
                   ? Expected{1, STILL_INSTALLED, {k_journal_failed}}
                   : Expected{1, CLEANUP_LEFT, {"Cannot flush " + call.target, k_journal_stays}};
    if (call.target == "/usr/zelvo/pack/tmp_pack.summary")
        return {1,
                RESTORED_RECORDED,
                {"Could not record uninstallation\n",
                 "Updating pack.summary file failed. Not deleting saved files.\n",
                 k_journal_stays}};
    if (call.target == "/usr/zelvo/pack")
        return {
            1,
            CLEANUP_LEFT,
            {"Recording uninstallation failed\n  The reason: " + error + ".\n", k_journal_stays}};
    if (is_destination(product, call.target))
        return {1,
                RESTORE_FAILED,
                {"Error writing file " + call.target + " for copying\n",
                 "ERROR, copying file. Uninstall has failed\n"}};
    return {0, BEFORE, {}};
}

bool payload_in_place(const FakeHost &host, const ProductCase &product)
{
    for (const auto &[path, content] : product.originals) {
        std::string source = "p/" + name_of(path);
        if (!product.patch.files.count(source) || host.read(path) != product.patch.files.at(source))
            return false;
    }
    return true;
}

void expect_state(const FakeHost &host, const ProductCase &product, State state)
{
    std::string record = host.read(k_record);
    switch (state) {
    case PATCHED:
    case PATCHED_UNRECORDED:
        EXPECT_TRUE(payload_in_place(host, product));
        EXPECT_EQ(record, state == PATCHED ? product.new_record : product.old_record);
        break;
    case BEFORE:
        EXPECT_TRUE(as_before(host, product));
        break;
    case RESTORED_RECORDED:
        EXPECT_EQ(record, product.new_record);
        break;
    case RESTORE_FAILED:
        EXPECT_EQ(record, product.old_record);
        // The saved copies and the journal stay: the next run finishes.
        EXPECT_TRUE(host.exists(std::string(k_backup_dir) + "/catalogd"));
        EXPECT_TRUE(host.exists(k_journal));
        break;
    case STILL_INSTALLED:
        EXPECT_TRUE(payload_in_place(host, product));
        EXPECT_EQ(record, product.new_record);
        break;
    case CLEANUP_LEFT:
        EXPECT_TRUE(as_before(host, product));
        EXPECT_TRUE(host.exists(k_journal));
        break;
    }
}

// The installer copy in the backup directory is absent or whole: a cut copy
// would be a broken program offered for the uninstallation.
void expect_whole_installer_copy(const FakeHost &host)
{
    std::string copy = std::string(k_backup_dir) + "/hfxinstaller";
    if (host.exists(copy)) {
        EXPECT_TRUE(host.read(copy) == host.read("/hfxinstaller"))
            << "a cut installer copy is kept";
    }
}

using Expect = std::function<Expected(const ProductCase &, const Call &, int, const std::string &)>;

// A failed run leaves its journal only where the next run has work to
// finish; the next plain run of the same command then ends the job.
void expect_next_run_finishes(FakeHost &host, const ProductCase &product, const Args &args,
                              State state)
{
    if (state != RESTORE_FAILED && state != CLEANUP_LEFT && state != RESTORED_RECORDED)
        return;
    RunResult again = host.run(args);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(as_before(host, product));
    EXPECT_FALSE(host.exists(k_journal));
}

void inject_errors(const Args &args, bool installed_first, const Expect &expect)
{
    ProductCase product = several_files();
    FakeHost counting;
    lay_out(counting, product);
    if (installed_first) {
        ASSERT_EQ(counting.run(k_install).status, 0);
    }
    std::vector<Call> calls = installer_calls(counting, args);
    ASSERT_FALSE(calls.empty());
    int tried = 0;
    for (const char *error : {"ENOSPC", "EIO"}) {
        std::string text =
            error == std::string("EIO") ? "Input/output error" : "No space left on device";
        for (const char *name : {"write", "fsync", "syncfs"}) {
            for (int n : points_of(calls, name, 8)) {
                const Call &call = *std::find_if(calls.begin(), calls.end(), [&](const Call &c) {
                    return c.name == name && c.ordinal == n;
                });
                std::string inject =
                    std::string(name) + ":error=" + error + ":when=" + std::to_string(n);
                SCOPED_TRACE(inject + " on " + call.target);
                FakeHost host;
                lay_out(host, product);
                if (installed_first) {
                    ASSERT_EQ(host.run(k_install).status, 0);
                }
                RunResult run = run_injected(host, args, inject);
                Expected want = expect(product, call, nth_on_target(calls, call), text);
                EXPECT_EQ(run.status, want.status) << run.err;
                for (const auto &message : want.messages)
                    EXPECT_NE(run.err.find(message), std::string::npos)
                        << "missing \"" << message << "\" in:\n"
                        << run.err;
                expect_state(host, product, want.state);
                EXPECT_EQ(losses(host, product), std::vector<std::string>{});
                EXPECT_EQ(exposed_or_stray(host), std::vector<std::string>{});
                expect_whole_installer_copy(host);
                expect_next_run_finishes(host, product, args, want.state);
                tried++;
            }
        }
    }
    std::cout << "[faults] " << tried << " injected errors\n";
    EXPECT_GT(tried, 0) << "no write or flush of the run was found to fail";
}

}  // namespace

TEST(IoErrors, EachWriteAndFsyncOfAnInstallation)
{
    std::string why;
    if (!fault_tools(&why))
        GTEST_SKIP() << why;
    inject_errors(k_install, false, install_expected);
}

TEST(IoErrors, EachWriteAndFsyncOfAnUninstallation)
{
    std::string why;
    if (!fault_tools(&why))
        GTEST_SKIP() << why;
    inject_errors(k_uninstall, true, uninstall_expected);
}

namespace
{

// Takes the free space of the file system holding `path` down to `left`.
void leave_free(FakeHost &host, const std::string &path, size_t left)
{
    struct statvfs fs;
    ASSERT_EQ(statvfs(host.host_path(path).c_str(), &fs), 0);
    size_t free_now = fs.f_bavail * fs.f_bsize;
    if (free_now > left)
        host.write(path + "/filler", std::string(free_now - left, 'f'));
}

// A full disk stops the installation at a step that reports it; whatever
// the step, the product is as before or fully patched.
void full_disk_at(size_t left)
{
    SCOPED_TRACE("free bytes: " + std::to_string(left));
    ProductCase product = several_files();
    FakeHost host;
    Mounted disk = Mounted::tmpfs(host.host_path("/usr/zelvo"), 8 << 20);
    ASSERT_TRUE(disk.ok());
    lay_out(host, product);
    leave_free(host, "/usr/zelvo", left);
    RunResult run = host.run(k_install);
    std::cout << "[faults] " << left << " bytes free: status " << run.status << ", "
              << run.err.substr(0, run.err.find('\n')) << "\n";
    EXPECT_EQ(losses(host, product), std::vector<std::string>{});
    EXPECT_EQ(exposed_or_stray(host), std::vector<std::string>{});
    expect_whole_installer_copy(host);
    if (run.status == 0) {
        EXPECT_TRUE(payload_in_place(host, product));
    } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(as_before(host, product));
        bool reported = false;
        for (const char *message :
             {"Error copying ", "There was an error during HFX installation!\n",
              "Cannot flush the backup directory", "Cannot write the journal "})
            reported = reported || run.err.find(message) != std::string::npos;
        EXPECT_TRUE(reported) << run.err;
    }
    // Once space is made the uninstallation gives the product back.
    host.write("/usr/zelvo/filler", "");
    if (run.status == 0) {
        RunResult removed = host.run(k_uninstall);
        EXPECT_EQ(removed.status, 0) << removed.err;
        EXPECT_TRUE(as_before(host, product));
    }
}

}  // namespace

TEST(IoErrors, ProductRootOnAFullTmpfs)
{
    std::string why;
    if (!fault_tools(&why))
        GTEST_SKIP() << why;
    std::string path = build_installer(several_files().patch);
    FakeHost sizing;
    sizing.add_installer(path);
    size_t copy = sizing.read("/hfxinstaller").size();
    // Each stage in turn runs out: the saved copies, the installer copy, then
    // page by page the new file, the record and the log.
    std::vector<size_t> lefts = {
        0,      4096,         16384,        65536,         120000,
        262144, copy - 65536, copy + 65536, copy + 250000, copy + (1 << 20)};
    for (size_t page = 0; page < 20; page++)
        lefts.push_back(copy + 60000 + page * 4096);
    for (size_t left : lefts)
        full_disk_at(left);
}

namespace
{

// A full disk during an uninstallation: the files the patch created go
// first, so the originals grow back into their room; when a step still
// fails, the console names the reason and the product is either as before
// the installation or finished by one re-run once there is room.
void full_disk_uninstall_at(size_t left)
{
    SCOPED_TRACE("free bytes: " + std::to_string(left));
    ProductCase product = several_files();
    FakeHost host;
    Mounted disk = Mounted::tmpfs(host.host_path("/usr/zelvo"), 8 << 20);
    ASSERT_TRUE(disk.ok());
    lay_out(host, product);
    ASSERT_EQ(host.run(k_install).status, 0);
    leave_free(host, "/usr/zelvo", left);
    RunResult run = host.run(k_uninstall);
    std::cout << "[faults] " << left << " bytes free: status " << run.status << ", "
              << run.err.substr(0, run.err.find('\n')) << "\n";
    EXPECT_EQ(losses(host, product), std::vector<std::string>{});
    EXPECT_EQ(exposed_or_stray(host), std::vector<std::string>{});
    if (run.status != 0) {
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    }
    host.write("/usr/zelvo/filler", "");
    if (run.status != 0 || host.exists(k_journal)) {
        RunResult again = host.run(k_uninstall);
        EXPECT_EQ(again.status, 0) << again.err;
    }
    EXPECT_TRUE(as_before(host, product));
    EXPECT_FALSE(host.exists(k_journal));
}

}  // namespace

TEST(IoErrors, UninstallationOnAFullTmpfs)
{
    std::string why;
    if (!fault_tools(&why))
        GTEST_SKIP() << why;
    for (size_t left : {size_t{0}, size_t{4096}, size_t{8192}, size_t{12288}, size_t{16384},
                        size_t{24576}, size_t{32768}, size_t{49152}, size_t{65536}, size_t{131072}})
        full_disk_uninstall_at(left);
}

// A removal that fails during an uninstallation (a file the patch created, a
// saved copy, the journal itself) never loses the work: the journal stays
// wherever work is left, and one more run finishes it.
TEST(IoErrors, EachRemovalOfAnUninstallation)
{
    std::string why;
    if (!fault_tools(&why))
        GTEST_SKIP() << why;
    ProductCase product = several_files();
    FakeHost counting;
    lay_out(counting, product);
    ASSERT_EQ(counting.run(k_install).status, 0);
    std::vector<Call> calls = installer_calls(counting, k_uninstall);
    int tried = 0;
    for (int n : points_of(calls, "unlinkat", 12)) {
        const Call &call = *std::find_if(calls.begin(), calls.end(), [&](const Call &c) {
            return c.name == "unlinkat" && c.ordinal == n;
        });
        SCOPED_TRACE("unlinkat " + std::to_string(n) + " on " + call.target);
        FakeHost host;
        lay_out(host, product);
        ASSERT_EQ(host.run(k_install).status, 0);
        RunResult run =
            run_injected(host, k_uninstall, "unlinkat:error=EIO:when=" + std::to_string(n));
        EXPECT_EQ(losses(host, product), std::vector<std::string>{});
        if (run.status != 0) {
            EXPECT_TRUE(host.exists(k_journal)) << run.err;
        }
        if (host.exists(k_journal)) {
            RunResult again = host.run(k_uninstall);
            EXPECT_EQ(again.status, 0) << again.err;
        }
        EXPECT_TRUE(as_before(host, product)) << run.err;
        EXPECT_FALSE(host.exists(k_journal));
        tried++;
    }
    EXPECT_GT(tried, 3);
}

namespace
{

// The ordinal, among the run's calls of its name, of the first
// `faccessat`-family call with mode F_OK on `name` in the backup directory:
// the question the uninstallation asks of each saved copy before it decides
// whether the patch created the file.  {syscall, ordinal}, or {"", -1}.
std::pair<std::string, int> saved_copy_question(FakeHost &host, const std::string &name)
{
    std::string trace = host.root() + ".access-trace";
    RunOptions options;
    options.wrapper = {
        "/usr/bin/strace", "-qq", "-y", "-o", trace, "-e", "trace=faccessat,faccessat2", "--"};
    host.run(k_uninstall, options);
    std::istringstream lines(read_file(trace));
    unlink(trace.c_str());
    std::map<std::string, int> seen;
    for (std::string line; std::getline(lines, line);) {
        std::string call = line.substr(0, line.find('('));
        int ordinal = ++seen[call];
        if (line.find(std::string(k_backup_dir) + ">, \"" + name + "\", F_OK") != std::string::npos)
            return {call, ordinal};
    }
    return {"", -1};
}

}  // namespace

// A saved copy that merely cannot be looked at (EIO) is no missing copy:
// the installed file it stands for is restored, never removed as one the
// patch created.
TEST(IoErrors, ASavedCopyThatCannotBeLookedAtIsNoMissingCopy)
{
    FAULTS_REQUIRE();
    ProductCase product = several_files();
    FakeHost counting;
    lay_out(counting, product);
    ASSERT_EQ(counting.run(k_install).status, 0);
    auto [call, ordinal] = saved_copy_question(counting, "catalogd");
    ASSERT_GT(ordinal, 0) << "no question asked of the saved catalogd";

    FakeHost host;
    lay_out(host, product);
    ASSERT_EQ(host.run(k_install).status, 0);
    RunResult run =
        run_injected(host, k_uninstall, call + ":error=EIO:when=" + std::to_string(ordinal));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(host.read(k_catalogd), "old catalogd\n");
    EXPECT_FALSE(host.exists("/usr/zelvo/stashwell/bin/newtool"));
    EXPECT_EQ(losses(host, product), std::vector<std::string>{});
}
