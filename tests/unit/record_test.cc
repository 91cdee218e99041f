#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <sys/wait.h>

#include "common/checked.h"
#include "product/patch_store.h"
#include "table_fixture.h"
#include "transaction/record.h"

namespace
{

const std::string k_id = "HFX_8.1.0_PET1001_SET2002_HFX3";

struct RecordFixture {
    explicit RecordFixture(const Scratch &root)
    {
        Scratch::make_dirs(root.at("/pack"));
        copy_fits(g_pack_summary_file, PATH_BUFF_SIZE, root.at("/pack/pack.summary").c_str());
        copy_fits(g_tmp_pack_summary_file, PATH_BUFF_SIZE,
                  root.at("/pack/tmp_pack.summary").c_str());
        g_extract_only = 1;
        umask(077);  // as start-up sets it
    }
    ~RecordFixture() { g_extract_only = 0; }
};

}  // namespace

TEST(Record, Identifier)
{
    char *id = get_product_id();
    EXPECT_EQ(id, k_id);
    free(id);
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
        if (c.before)
            root.write("/pack/pack.summary", c.before, 0640);
        Outcome run = capture(record_hfx_installation);
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.out + run.err, "");
        EXPECT_EQ(root.read("/pack/pack.summary"), c.after);
        EXPECT_EQ(root.mode("/pack/pack.summary"), c.before ? 0640 : 0600);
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
    Outcome missing = capture(record_hfx_uninstallation);
    EXPECT_EQ(missing.result, 0);
    EXPECT_EQ(missing.err, "Cannot open pack.summary for reading\n");

    // Appliance patches never touch the record.
    for (int32_t *kind : {&g_app, &g_cofferapp}) {
        *kind = 1;
        EXPECT_EQ(record_hfx_uninstallation(), 1);
        *kind = 0;
    }
    EXPECT_FALSE(root.exists("/pack/pack.summary"));

    chmod(root.at("/pack").c_str(), 0755);
    REQUIRE_ROOT_FOR_ANOTHER_USER();
    Outcome denied = capture_as_nobody(record_hfx_installation);
    EXPECT_EQ(denied.result, 0);
    EXPECT_EQ(denied.err,
              "Cannot open or create pack.summary, recording hfx installation failed\n");

    root.write("/pack/pack.summary", "a\n" + k_id + "\n", 0644);
    Outcome cannot_replace = capture_as_nobody(record_hfx_uninstallation);
    EXPECT_EQ(cannot_replace.result, 0);
    EXPECT_EQ(cannot_replace.err,
              "Could not record uninstallation\n  The reason: Permission denied.\n");
    EXPECT_EQ(root.read("/pack/pack.summary"), "a\n" + k_id + "\n");
}

// Killed at any instant, a removal leaves the old or the new record whole.
TEST(Record, KilledRemovalLeavesOldOrNewFile)
{
    std::string old_text, new_text;
    for (int i = 0; i < 40000; i++) {
        std::string line = "HFX_7.0_PET" + std::to_string(i) + "_SET1_HFX1\n";
        old_text += line;
        new_text += line;
        if (i % 1000 == 0)
            old_text += k_id + "\n";
    }
    // Kill instants spread over the time one removal takes here.
    auto removal_micros = [&] {
        Scratch root;
        RecordFixture record(root);
        root.write("/pack/pack.summary", old_text);
        auto start = std::chrono::steady_clock::now();
        pid_t pid = fork();
        if (pid == 0)
            _exit(record_hfx_uninstallation() ? 0 : 1);
        waitpid(pid, nullptr, 0);
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    long span = removal_micros() * 12 / 10 + 1;
    std::mt19937 random(12345);
    int old_seen = 0, new_seen = 0;
    for (int trial = 0; trial < 150; trial++) {
        Scratch root;
        RecordFixture record(root);
        root.write("/pack/pack.summary", old_text);
        pid_t pid = fork();
        if (pid == 0)
            _exit(record_hfx_uninstallation() ? 0 : 1);
        usleep(static_cast<useconds_t>(random() % span));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::string now = root.read("/pack/pack.summary");
        ASSERT_TRUE(now == old_text || now == new_text) << "trial " << trial << ": " << now.size();
        (now == old_text ? old_seen : new_seen)++;
    }
    // Both outcomes occurred, so the kills really landed inside removals.
    EXPECT_GT(old_seen, 0);
    EXPECT_GT(new_seen, 0);
}
