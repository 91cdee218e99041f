// What an administrator sees around an interrupted run: the system check and
// the file listing report it, the next installation recovers it first and
// says what it put back, a second run is kept out by the product lock, and a
// journal that is not ours is never acted upon.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

#include "fault_host.h"
#include "harness.h"
#include "product_host.h"

using namespace e2e;
using namespace faults;

namespace
{

// Every expected message below names the patch by this exact identifier, so any change to it must
// match the installer's output character for character.
const char k_patch_id[] = "HFX_Stashwell_8.1.0_PET4242_SET98765_HFX3";
// The line a silent run prints after its disclaimer; `with_inserted` uses it as the anchor, so the
// recovery report is expected right after it.
const char k_acknowledged[] =
    "\nRunning in silent or no_questions mode, assuming disclaimer is acknowledged.\n";

// An installation killed as it starts writing the payload file `target`:
// the files before it hold the patch's bytes, `target` (written over in
// place) still its original's.
void interrupted_installation(FakeHost &host, const ProductCase &product, const char *target)
{
    // Each caller passes a fresh `FakeHost`, so the product is laid out here from scratch before
    // the run is killed.
    lay_out(host, product);
    // 128 + 9 is the status of a run ended by signal 9, the same 128-plus-signal form the signal
    // tests expect. The journal must survive the kill, or there would be nothing for the callers
    // to recover.
    ASSERT_EQ(kill_at_first_write(host, product, false, k_install, target), 128 + 9);
    ASSERT_TRUE(host.exists(k_journal));
}

// `text` with `block` inserted after the first `after`.
std::string with_inserted(const std::string &text, const std::string &after,
                          const std::string &block)
{
    // If `after` is absent, the text comes back unchanged, so a missing anchor makes the expected
    // output lack the recovery block and the comparison fails. For example, text "A\nB" with after
    // "A\n" and block "X\n" gives "A\nX\nB".
    size_t at = text.find(after);
    return at == std::string::npos
               ? text
               : text.substr(0, at + after.size()) + block + text.substr(at + after.size());
}

}  // namespace

TEST(Recovery, ChecksReportItAndTheNextInstallationRecoversFirst)
{
    FAULTS_REQUIRE();
    ProductCase product = several_files();
    FakeHost host;
    // The kill comes at `k_store`, so catalogd and libindex.so already hold patch bytes. That is
    // why exactly those two are reported restored below, and the file the kill came before is not.
    interrupted_installation(host, product, k_store);
    // Taken before the checks run, to prove that neither check touches the product.
    std::string before = host.tree("/usr/zelvo/stashwell");
    // Both `-system_check` and `-hfx_files` must print this same report on stderr.
    const std::string report = std::string("\nAn interrupted installation of ") + k_patch_id +
                               " left the journal " + k_journal +
                               ".\nThe next installation or uninstallation with this installer "
                               "will recover it first.\n";

    // The system check fails with 1 on an interrupted run. The listing still succeeds with 0 but
    // carries the same warning.
    RunResult check = host.run({"-system_check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.err, report);
    RunResult listing = host.run({"-hfx_files"});
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(listing.err, report);
    // The listing still names the file the interrupted run was about to write.
    EXPECT_NE(listing.out.find(std::string(k_store) + "\n"), std::string::npos);
    EXPECT_EQ(host.tree("/usr/zelvo/stashwell"), before) << "the checks changed the product";

    // The re-run says what it put back (not the file the kill came before),
    // then installs exactly as a clean run.
    RunResult again = host.run(k_install);
    // An uninterrupted installation on a separate fresh host is the reference. The re-run's stdout
    // must equal its stdout with the recovery block inserted, and its stderr must equal the
    // reference's stderr unchanged.
    FakeHost clean_host;
    lay_out(clean_host, product);
    RunResult clean = clean_host.run(k_install);
    const std::string recovered =
        std::string("\nFound an interrupted installation of ") + k_patch_id +
        ": rolling it back.\n"
        "Restored /usr/zelvo/stashwell/bin/catalogd from its saved copy.\n"
        "Restored /usr/zelvo/stashwell/lib/libindex.so from its saved copy.\n"
        "Recovery complete: the product is as it was before the interrupted installation.\n";
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, with_inserted(clean.out, k_acknowledged, recovered));
    EXPECT_EQ(again.err, clean.err);
    // The session log, passed through `mask_times`, must carry the same recovery block as stdout.
    EXPECT_NE(mask_times(again.log).find(recovered), std::string::npos) << again.log;
    // An empty difference means recovery plus installation left the product indistinguishable from
    // the clean run.
    EXPECT_EQ(snapshot_difference(product_snapshot(clean_host), product_snapshot(host)), "");
    EXPECT_FALSE(host.exists(k_journal));
}

TEST(Recovery, AnInterruptedUninstallationIsFinishedByTheNextOne)
{
    FAULTS_REQUIRE();
    ProductCase product = several_files();
    FakeHost host;
    lay_out(host, product);
    ASSERT_EQ(host.run(k_install).status, 0);
    // The uninstallation is killed as it first writes `k_store`. The expected tail shows what
    // remains after that kill: libstore.so and agent.conf are restored, then the record line is
    // removed.
    ASSERT_EQ(kill_at_first_write(host, product, true, k_uninstall, k_store), 128 + 9);

    RunResult again = host.run(k_uninstall);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    std::string tail =
        std::string(k_acknowledged) + "\nFound an interrupted uninstallation of " + k_patch_id +
        ": finishing it.\n"
        "Restored /usr/zelvo/stashwell/lib/libstore.so from its saved copy.\n"
        "Restored /usr/zelvo/stashwell/etc/agent.conf from its saved copy.\n"
        "Removed the line of " +
        k_patch_id + " from pack.summary.\nRecovery complete: " + k_patch_id + " is uninstalled.\n";
    // Only the end of stdout is compared. `std::min` keeps `substr` from starting before position
    // zero. For example, 50 bytes of output against an 80-byte tail gives `substr(0)`, the whole
    // output, which then fails unless it equals the tail.
    EXPECT_EQ(again.out.substr(again.out.size() - std::min(again.out.size(), tail.size())), tail);
    EXPECT_TRUE(as_before(host, product));
    EXPECT_FALSE(host.exists(k_journal));
}

TEST(Recovery, ASecondRunIsKeptOutByTheLock)
{
    FAULTS_REQUIRE();
    ProductCase product = several_files();
    FakeHost host;
    lay_out(host, product);
    // The lock's directories are made by hand because no run has created them yet on this host.
    host.mkdir("/usr/zelvo/pack", 0755);
    host.mkdir("/usr/zelvo/pack/HFX", 0700);
    // The test process itself takes the product lock, standing in for another installer run. Each
    // `host.run` starts a separate process, whose lock attempt conflicts with this `flock`.
    int fd = open(host.host_path("/usr/zelvo/pack/HFX/hfxinstaller.lock").c_str(), O_RDWR | O_CREAT,
                  0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    // The refusal must name the lock holder, so the test writes its own pid as the lock's content.
    std::string holder = std::to_string(getpid());
    ASSERT_EQ(write(fd, (holder + "\n").data(), holder.size() + 1),
              static_cast<ssize_t>(holder.size() + 1));
    std::string before = host.tree("/usr/zelvo/stashwell");
    const std::string refusal =
        "\nAnother installer run is changing this product: /usr/zelvo/pack/HFX/hfxinstaller.lock "
        "is locked by process " +
        holder + ".\nNothing was changed; try again when that run has finished.\n";
    // Installation and uninstallation are refused alike: status 1 and the exact refusal.
    for (const Args &args : {k_install, k_uninstall}) {
        RunResult run = host.run(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, refusal);
    }
    EXPECT_EQ(host.tree("/usr/zelvo/stashwell"), before);
    EXPECT_TRUE(as_before(host, product));
    // No backup directory exists, so the refusal came before any saving of originals.
    EXPECT_FALSE(host.exists(k_backup_dir));
    // The checks change nothing and need no lock.
    EXPECT_EQ(host.run({"-system_check"}).status, 0);
    // Closing the descriptor releases the `flock`, so the next installation may proceed.
    close(fd);
    EXPECT_EQ(host.run(k_install).status, 0);
}

TEST(Recovery, AJournalThatIsNotOursIsNeverActedUpon)
{
    FAULTS_REQUIRE();
    struct Case {
        const char *name;
        std::string content;  // "" plants a link to a file outside the product
    };
    // Four journals that must not be trusted: a symlink out of the product, another patch's
    // journal, an entry index far past the file table, and text that is not a journal at all.
    const Case cases[] = {
        {"a link to a file outside the product", ""},
        {"another patch's journal",
         "hfxinstaller journal 1\npatch HFX_Stashwell_8.1.0_PET1_SET2_HFX3\noperation "
         "install\nphase writing\nremove 0\n"},
        {"an entry beyond the file table", std::string("hfxinstaller journal 1\npatch ") +
                                               k_patch_id +
                                               "\noperation install\nphase writing\nremove 999\n"},
        {"not a journal", "#!/bin/sh\nrm -rf /\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProductCase product = several_files();
        FakeHost host;
        lay_out(host, product);
        // A file outside the product. Any write through the planted link would show up as changed
        // content at the end.
        host.write("/etc/target", "outside\n", 0644);
        // Made so that the journal path has its parent directory before the link or the file is
        // planted.
        host.mkdir(k_backup_dir, 0700);
        if (c.content.empty())
            ASSERT_EQ(symlink("/etc/target", host.host_path(k_journal).c_str()), 0);
        else
            host.write(k_journal, c.content, 0600);
        std::string before = host.tree("/usr/zelvo");
        RunResult run = host.run(k_install);
        EXPECT_EQ(run.status, 1);
        // Only the fixed start of the message is matched; the reason in parentheses differs from
        // case to case.
        EXPECT_NE(run.err.find("\nThe journal " + k_journal + " cannot be trusted ("),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("Nothing was recovered or changed; check the product and remove "
                               "the journal by hand.\n"),
                  std::string::npos);
        EXPECT_TRUE(as_before(host, product));
        EXPECT_EQ(host.read("/etc/target"), "outside\n");
        // The untrusted journal is still there, so the system check keeps reporting a problem.
        EXPECT_EQ(host.run({"-system_check"}).status, 1);
    }
}

// A saved copy swapped for a link to the patched file is never taken for the
// original: the recovery refuses it and keeps the journal for a later run.
TEST(Recovery, ASavedCopyThatIsALinkIsNotTakenForTheOriginal)
{
    FAULTS_REQUIRE();
    ProductCase product = several_files();
    FakeHost host;
    interrupted_installation(host, product, k_store);
    const std::string saved = std::string(k_backup_dir) + "/catalogd";
    const std::string installed = "/usr/zelvo/stashwell/bin/catalogd";
    // The kill came at `k_store`, after catalogd was written, so the saved original and the
    // installed file must differ. If they did not, the link swap below would prove nothing.
    ASSERT_NE(host.read(saved), host.read(installed)) << "catalogd was not written yet";
    unlink(host.host_path(saved).c_str());
    // Through this link the "saved copy" reads as the patched bytes. A recovery that followed it
    // would restore the patch and call it the original.
    ASSERT_EQ(symlink(installed.c_str(), host.host_path(saved).c_str()), 0);

    RunResult again = host.run(k_install);
    EXPECT_EQ(again.status, 1) << again.out;
    // The refusal must name the offending saved copy.
    EXPECT_NE(again.err.find(saved), std::string::npos) << again.err;
    EXPECT_EQ(again.out.find("Recovery complete"), std::string::npos) << again.out;
    EXPECT_TRUE(host.exists(k_journal));
}

namespace
{

// Another patch of the same files: HFX 8, other bytes.
Patch hfx8(const ProductCase &product)
{
    Patch patch = product.patch;
    // The 7 is the length of "hfx = 3". If that text is absent, `find` returns npos and `replace`
    // throws `std::out_of_range`.
    patch.manifest.replace(patch.manifest.find("hfx = 3"), 7, "hfx = 8");
    // Files whose names contain "install-" keep their bytes; every other file gets a suffix, so
    // HFX 8's payload differs from HFX 3's.
    for (auto &[name, content] : patch.files)
        if (name.find("install-") == std::string::npos)
            content += "(HFX 8)\n";
    return patch;
}

// A tree without the session log and the lock, which every run touches.
std::string without_own_files(const std::string &tree)
{
    // Lines are dropped by substring match, so any path containing "pack.history" or
    // "hfxinstaller.lock" is dropped too.
    std::istringstream lines(tree);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.find("pack.history") == std::string::npos &&
            line.find("hfxinstaller.lock") == std::string::npos)
            kept += line + "\n";
    return kept;
}

// The backup directory of the HFX 8 patch, checked at the end to hold no leftover journal.
const char k_hfx8_backup[] = "/usr/zelvo/pack/HFX/Stashwell_8.1.0/PET4242_SET98765_HFX8_rerozU_x86";

}  // namespace

// One interrupted run per product: another patch's run refuses until the
// interrupted one is finished by its own installer, and then both patches
// install and uninstall exactly.
TEST(Recovery, AnotherPatchWaitsForTheInterruptedRun)
{
    FAULTS_REQUIRE();
    ProductCase product = several_files();
    // The HFX 3 installer bytes are kept, so the test can switch `/hfxinstaller` back and forth
    // between the two patches.
    std::string hfx3 = read_file(build_installer(product.patch));
    std::string hfx8_installer = read_file(build_installer(hfx8(product)));
    for (bool uninstalling : {false, true}) {
        SCOPED_TRACE(uninstalling ? "an interrupted uninstallation"
                                  : "an interrupted installation");
        FakeHost host;
        lay_out(host, product);
        if (uninstalling) {
            ASSERT_EQ(host.run(k_install).status, 0);
        }
        ASSERT_EQ(kill_at_first_write(host, product, uninstalling,
                                      uninstalling ? k_uninstall : k_install, k_store),
                  128 + 9);
        // The whole /usr/zelvo tree as the kill left it. The refusals below must leave it
        // unchanged, apart from the files every run touches.
        std::string interrupted = host.tree("/usr/zelvo");

        // From here on, runs use the HFX 8 installer placed at `/hfxinstaller`.
        host.write("/hfxinstaller", hfx8_installer, 0755);
        const std::string refusal =
            std::string("\nAn interrupted ") + (uninstalling ? "uninstallation" : "installation") +
            " of " + k_patch_id + " must be finished first: its journal is " + k_journal +
            ".\nRun that patch's installer again (a copy of it is kept beside the journal).  "
            "Nothing was changed.\n";
        for (const Args &args : {k_install, k_uninstall}) {
            RunResult other = host.run(args);
            EXPECT_EQ(other.status, 1);
            EXPECT_EQ(other.err, refusal);
        }
        RunResult check = host.run({"-system_check"});
        EXPECT_EQ(check.status, 1);
        EXPECT_NE(check.err.find("must be finished first"), std::string::npos) << check.err;
        // The refusals and the check changed nothing beyond the session log and the lock.
        EXPECT_EQ(without_own_files(host.tree("/usr/zelvo")), without_own_files(interrupted));

        host.write("/hfxinstaller", hfx3, 0755);
        // HFX 3's own installer finishes the interrupted run. An installation is recovered and
        // then installed; an uninstallation is finished, so the next line reinstalls HFX 3 to
        // reach the same state in both cases.
        RunResult recovered = host.run(uninstalling ? k_uninstall : k_install);
        EXPECT_EQ(recovered.status, 0) << recovered.err;
        if (uninstalling) {
            ASSERT_EQ(host.run(k_install).status, 0);
        }
        host.write("/hfxinstaller", hfx8_installer, 0755);
        RunResult second = host.run(k_install);
        EXPECT_EQ(second.status, 0) << second.err;
        // HFX 8 went in over HFX 3: libstore.so now holds HFX 8's bytes.
        EXPECT_EQ(host.read(k_store), hfx8(product).files.at("p/libstore.so"));
        // The patches are uninstalled in reverse order, HFX 8 and then HFX 3, and the product must
        // end as it began.
        EXPECT_EQ(host.run(k_uninstall).status, 0);
        host.write("/hfxinstaller", hfx3, 0755);
        EXPECT_EQ(host.run(k_uninstall).status, 0);
        EXPECT_TRUE(as_before(host, product));
        EXPECT_FALSE(host.exists(k_journal));
        EXPECT_FALSE(host.exists(std::string(k_hfx8_backup) + "/hfxinstaller.journal"));
    }
}

// An uninstallation asked for after an interrupted installation rolls it
// back and ends there, the patch not installed: nothing is left to do.
TEST(Recovery, UninstallingAnInterruptedInstallationRollsItBackAndEnds)
{
    FAULTS_REQUIRE();
    ProductCase product = several_files();
    FakeHost host;
    interrupted_installation(host, product, k_store);
    RunResult run = host.run(k_uninstall);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string tail = "Recovery complete: the product is as it was before the interrupted "
                             "installation.\n" +
                             std::string(k_patch_id) +
                             " is not installed: there is nothing more to uninstall.\n";
    // The same guarded suffix comparison as above. Recovery ends the run: the uninstallation finds
    // nothing installed and still exits with 0.
    EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), tail.size())), tail);
    EXPECT_TRUE(as_before(host, product));
    EXPECT_FALSE(host.exists(k_journal));
}

// While another run holds the lock, its journal is no interrupted run: the
// checks say that a run is going, and judge nothing.
TEST(Recovery, ChecksDuringARunSayItIsGoing)
{
    FAULTS_REQUIRE();
    ProductCase product = several_files();
    FakeHost host;
    interrupted_installation(host, product, k_store);
    // No `O_CREAT`: the lock file must already exist, left by the killed run.
    int fd = open(host.host_path("/usr/zelvo/pack/HFX/hfxinstaller.lock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    std::string holder = std::to_string(getpid());
    // The killed run's pid is cleared first. Otherwise, if that pid were longer than this one, its
    // leftover digits would follow the new content.
    ASSERT_EQ(ftruncate(fd, 0), 0);
    ASSERT_EQ(write(fd, (holder + "\n").data(), holder.size() + 1),
              static_cast<ssize_t>(holder.size() + 1));
    const std::string going = "\nAnother installer run is changing this product now (process " +
                              holder +
                              "): the checks would judge a product in the middle of a change.\n"
                              "Try again when that run has finished.\n";
    // As with the interrupted-run report, the check fails with 1 while the listing exits 0, but
    // both print the same notice.
    RunResult check = host.run({"-system_check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.err, going);
    RunResult listing = host.run({"-hfx_files"});
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(listing.err, going);
    close(fd);
}

// A destination changed by hand after the kill is never overwritten: the
// recovery says so, leaves it, and keeps the journal; put right, the next
// run recovers.
TEST(Recovery, ADestinationChangedSinceIsLeftAlone)
{
    FAULTS_REQUIRE();
    const std::string k_agent = "/usr/zelvo/stashwell/etc/agent.conf";
    ProductCase product = several_files();
    FakeHost host;
    interrupted_installation(host, product, k_store);
    // The kill came at `k_store`, before agent.conf was written, so this content is neither the
    // original nor the patch's.
    host.write(k_agent, "changed by hand\n");
    RunResult run = host.run(k_install);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Cannot put back " + k_agent +
                           ": it holds neither its original nor what the interrupted "
                           "installation wrote there, so it was changed since; it is left as it "
                           "is.\n"),
              std::string::npos)
        << run.err;
    // Recovery left the hand-made content in place, and kept the journal for a later run.
    EXPECT_EQ(host.read(k_agent), "changed by hand\n");
    EXPECT_TRUE(host.exists(k_journal));
    // With the original put back, the file again matches what recovery expects, and the next run
    // completes.
    host.write(k_agent, product.originals.at(k_agent));
    RunResult again = host.run(k_install);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_FALSE(host.exists(k_journal));
}
