/*
 * Tests how the patch's line is added to and removed from the pack.summary record. Each case
 * builds a fresh scratch tree, and RecordFixture points the record and its temporary twin into
 * that tree. The record functions run through capture, and the tests check their result, their
 * printed text, and the file's content and mode afterwards. The last test kills a traced child at
 * each of its system-call stops, to show that an interrupted removal leaves either the old record
 * or the new one.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include "common/checked.h"
#include "product/patch_store.h"
#include "table_fixture.h"
#include "transaction/record.h"

namespace
{

// The identifier get_product_id must return in this build; every case below is written around it.
const std::string k_id = "HFX_8.1.0_PET1001_SET2002_HFX3";

struct RecordFixture {
    explicit RecordFixture(const Scratch &root)
    {
        Scratch::make_dirs(root.at("/pack"));
        // Both paths end below the test's own scratch directory, so each case works on its own
        // record and twin.
        copy_fits(g_pack_summary_file, PATH_BUFF_SIZE, root.at("/pack/pack.summary").c_str());
        copy_fits(g_tmp_pack_summary_file, PATH_BUFF_SIZE,
                  root.at("/pack/tmp_pack.summary").c_str());
        // Set for the fixture's lifetime only; the destructor clears it so that later tests start
        // with it at zero.
        g_extract_only = 1;
        // With this umask the "new file" case of the Installation test expects a freshly created
        // record to come out as 0600.
        umask(077);  // as start-up sets it
    }
    ~RecordFixture() { g_extract_only = 0; }
};

}  // namespace

TEST(Record, Identifier)
{
    // The returned string is heap memory owned by the caller, hence the free below.
    char *id = get_product_id();
    EXPECT_EQ(id, k_id);
    free(id);
    // A digit right after the identifier makes it another patch, as in "HFX31", but a letter as in
    // "HFX3a" does not. The identifier may stand anywhere in the line, and a later exact
    // occurrence counts even after an earlier near-match.
    struct {
        const char *line;
        int matches;
    } cases[] = {
        {"HFX_8.1.0_PET1001_SET2002_HFX3", 1},
        {"HFX_8.1.0_PET1001_SET2002_HFX31", 0},  // another patch
        {"x HFX_8.1.0_PET1001_SET2002_HFX3 y", 1},
        {"HFX_8.1.0_PET1001_SET2002_HFX31 HFX_8.1.0_PET1001_SET2002_HFX3", 1},
        {"HFX_8.1.0_PET1001_SET2002_HFX3a", 1},
        {"HFX_8.1.0_PET1001_SET2002_HFX", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(record_line_matches(c.line, k_id.c_str()), c.matches) << c.line;
}

TEST(Record, Installation)
{
    struct {
        const char *what;
        const char *before;  // null: no record file
        std::string after;
    } cases[] = {
        {"new file", nullptr, k_id + "\n"},
        {"already present", "a\nHFX_8.1.0_PET1001_SET2002_HFX3\nb\n", "a\n" + k_id + "\nb\n"},
        {"HFX 31 is another patch", "HFX_8.1.0_PET1001_SET2002_HFX31\n",
         "HFX_8.1.0_PET1001_SET2002_HFX31\n" + k_id + "\n"},
        {"last line without newline", "a", "a\n" + k_id + "\n"},
        {"empty file", "", k_id + "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch root;
        RecordFixture record(root);
        // A record created here with mode 0640 lets the mode check below show that a rewrite keeps
        // the existing mode.
        if (c.before)
            root.write("/pack/pack.summary", c.before, 0640);
        // capture returns the function's result together with what it printed to stdout and
        // stderr.
        Outcome run = capture(record_hfx_installation);
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.out + run.err, "");
        EXPECT_EQ(root.read("/pack/pack.summary"), c.after);
        // An existing record keeps its mode; a new one gets 0600 from the fixture's umask.
        EXPECT_EQ(root.mode("/pack/pack.summary"), c.before ? 0640 : 0600);
        // The temporary twin must not outlive a successful call.
        EXPECT_FALSE(root.exists("/pack/tmp_pack.summary"));
    }
}

TEST(Record, Uninstallation)
{
    struct {
        const char *what;
        std::string before, after;
    } cases[] = {
        {"keeps other lines, ends each", "a\n" + k_id + "\nb", "a\nb\n"},
        {"every line of the patch", k_id + "\nx " + k_id + " y\nc\n", "c\n"},
        {"HFX 31 stays", "HFX_8.1.0_PET1001_SET2002_HFX31\n" + k_id + "\n",
         "HFX_8.1.0_PET1001_SET2002_HFX31\n"},
        {"empty record", "", ""},
        {"no line of the patch", "a\n", "a\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch root;
        RecordFixture record(root);
        // Mode 0644 is checked again after the removal to show the replacement keeps it.
        root.write("/pack/pack.summary", c.before, 0644);
        Outcome run = capture(record_hfx_uninstallation);
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(root.read("/pack/pack.summary"), c.after);
        EXPECT_EQ(root.mode("/pack/pack.summary"), 0644);
        EXPECT_FALSE(root.exists("/pack/tmp_pack.summary"));
    }
}

TEST(Record, FailuresNameTheRecordFile)
{
    Scratch root;
    RecordFixture record(root);
    // No record file at all is a failure, unlike installation, which creates one.
    Outcome missing = capture(record_hfx_uninstallation);
    EXPECT_EQ(missing.result, 0);
    EXPECT_EQ(missing.err, "Cannot open pack.summary for reading\n");

    // Appliance patches never touch the record.
    for (int32_t *kind : {&g_app, &g_cofferapp}) {
        *kind = 1;
        // With either appliance flag set the call succeeds without reading anything, and no record
        // is created (checked below).
        EXPECT_EQ(record_hfx_uninstallation(), 1);
        *kind = 0;
    }
    EXPECT_FALSE(root.exists("/pack/pack.summary"));

    // Lets the other user reach the directory without being able to create or rename files in it.
    chmod(root.at("/pack").c_str(), 0755);
    REQUIRE_ROOT_FOR_ANOTHER_USER();
    Outcome denied = capture_as_nobody(record_hfx_installation);
    EXPECT_EQ(denied.result, 0);
    EXPECT_EQ(denied.err,
              "Cannot open or create pack.summary, recording hfx installation failed\n");

    root.write("/pack/pack.summary", "a\n" + k_id + "\n", 0644);
    // The record is readable by that user, so the failure comes when the new text replaces the old
    // file; the old content stays as it was.
    Outcome cannot_replace = capture_as_nobody(record_hfx_uninstallation);
    EXPECT_EQ(cannot_replace.result, 0);
    EXPECT_EQ(cannot_replace.err,
              "Could not record uninstallation\n  The reason: Permission denied.\n");
    EXPECT_EQ(root.read("/pack/pack.summary"), "a\n" + k_id + "\n");
}

namespace
{

// Runs a removal of the patch's line in a child this process traces, and
// kills the child at its `stop`th system-call stop (entering and leaving a
// call each count once).  The stops the child made when it ran to its end
// unkilled, else -1; -2 when this system allows no tracing.
int removal_killed_at(int stop)
{
    pid_t pid = fork();
    if (pid == 0) {
        // The child stops itself right after asking to be traced, so the parent can set its
        // options before the removal makes any system call.
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP);
        // _exit skips atexit handlers and stdio flushing, which belong to the test process; exit
        // status 0 means the removal succeeded.
        _exit(record_hfx_uninstallation() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // TRACESYSGOOD marks system-call stops as SIGTRAP|0x80, which tells them apart from real
    // signals; EXITKILL kills the child if the tracer dies first.
    if (!WIFSTOPPED(status) ||
        ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -2;
    }
    int stops = 0, deliver = 0;
    for (;;) {
        // A signal seen at a non-call stop is passed on to the child so that tracing does not
        // swallow it; call stops pass 0.
        ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(deliver)));
        waitpid(pid, &status, 0);
        if (WIFEXITED(status) || WIFSIGNALED(status))
            return stops;
        bool at_call = WSTOPSIG(status) == (SIGTRAP | 0x80);
        deliver = at_call ? 0 : WSTOPSIG(status);
        // Because stops is incremented before the comparison, stop 0 never matches:
        // removal_killed_at(0) runs the child to its end and returns the count of its stops.
        if (at_call && ++stops == stop) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
    }
}

}  // namespace

// Killed before or after any system call of it, a removal leaves the old or
// the new record whole: the first kill finds the old one, a kill after the
// rename the new one.
TEST(Record, KilledRemovalLeavesOldOrNewFile)
{
    std::string old_text, new_text;
    for (int i = 0; i < 10000; i++) {
        std::string line = "HFX_7.0_PET" + std::to_string(i) + "_SET1_HFX1\n";
        old_text += line;
        new_text += line;
        if (i % 1000 == 0)
            old_text += k_id + "\n";
    }
    int stops = 0;
    {
        Scratch root;
        RecordFixture record(root);
        root.write("/pack/pack.summary", old_text);
        // This unkilled run counts the stops and checks that a complete removal yields exactly the
        // new text.
        stops = removal_killed_at(0);
        if (stops == -2)
            GTEST_SKIP() << "this system allows no tracing of a child";
        ASSERT_EQ(root.read("/pack/pack.summary"), new_text);
    }
    // Fewer stops would leave too few kill points for the sweep to mean anything.
    ASSERT_GT(stops, 20);
    int old_seen = 0, new_seen = 0;
    // Each stop gets a fresh tree and a fresh old record, so one kill cannot affect the next.
    for (int stop = 1; stop <= stops; stop++) {
        Scratch root;
        RecordFixture record(root);
        root.write("/pack/pack.summary", old_text);
        // The last stops may not come (the exit takes one call or two).
        int ended = removal_killed_at(stop);
        std::string now = root.read("/pack/pack.summary");
        // A non-negative return means the child finished before this stop came, so the removal
        // must be complete.
        if (ended >= 0) {
            EXPECT_EQ(now, new_text) << "stop " << stop;
        }
        // On failure only the size is printed, not several hundred kilobytes of text.
        ASSERT_TRUE(now == old_text || now == new_text) << "stop " << stop << ": " << now.size();
        (now == old_text ? old_seen : new_seen)++;
    }
    // Both outcomes must occur: early kills keep the old record, late ones find the new one.
    EXPECT_GT(old_seen, 0);
    EXPECT_GT(new_seen, 0);
}
