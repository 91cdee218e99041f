/*
 * Tests execute_processing, which for a role such as "postprocess" picks the file-table entries
 * whose names fit that role, writes them into the scripts directory below the extract location,
 * runs them with the passed-on options and deletes them. ScriptEntry temporarily turns an entry of
 * g_files into a script, restoring it on destruction, so each test sets up only the entries it
 * needs. The tests check which names are accepted, the order of runs, the stop at the first
 * failure, the error texts, and that a root path full of shell syntax runs only the script.
 */
#include <gtest/gtest.h>

#include "common/checked.h"
#include "plugins/scripts.h"
#include "table_fixture.h"

namespace
{

// Makes entry `index` a script called `name` with `content`.
struct ScriptEntry {
    // file refers to the live table entry while saved keeps a copy of it, so the destructor can
    // put the entry back.
    ScriptEntry(uint64_t index, const char *name, const std::string &content)
        : file(g_files[index]), saved(g_files[index]), bytes(content)
    {
        // piece points into bytes, which this struct owns, so the ScriptEntry must outlive the run
        // that reads it.
        piece = {bytes.size(), reinterpret_cast<const unsigned char *>(bytes.data())};
        list[0] = &piece;
        file.name = name;
        file.dir = "/stashwell/scripts";
        // Empty content gets no chunk list at all rather than one zero-length chunk.
        file.chunks = bytes.empty() ? nullptr : list;
        file.num_chunks = bytes.empty() ? 0 : 1;
    }
    ~ScriptEntry()
    {
        // Only the four fields the constructor changed are restored.
        file.name = saved.name;
        file.dir = saved.dir;
        file.chunks = saved.chunks;
        file.num_chunks = saved.num_chunks;
    }
    fileDef &file;
    fileDef saved;
    std::string bytes;
    chunk piece;
    // A one-element array whose address serves as the entry's chunk list.
    const chunk *list[1];
};

// Scripts are expected at root.at(k_dir) in the scratch tree.
const char k_dir[] = "/stashwell/scripts";

}  // namespace

TEST(ScriptRunner, RunsEveryMatchingScriptAndDeletesIt)
{
    Scratch root;
    TableFixture table(root);
    Scratch::make_dirs(root.at(k_dir));
    // An older file already at the script's path must be replaced by the script.
    root.write(std::string(k_dir) + "/install-2002.sh", "an older file at the script's path");
    std::string log = root.at("/ran");
    ScriptEntry first(0, "install-2002.sh",
                      "#!/bin/sh\nstat -c %a \"$0\" >> '" + log + "'\necho \"sh:$*\" >> '" + log +
                          "'\n");
    ScriptEntry second(1, "install-2002", "#!/bin/sh\necho \"plain:$*\" >> '" + log + "'\n");
    // The leading blank is part of the passed-on text; the scripts see "-force -silent" as $*.
    copy_fits(g_input_args_topass, ARGS_TOPASS_SIZE, " -force -silent");
    Outcome run = capture([] { return execute_processing("postprocess"); });
    // Cleared right away so that later runs pass no options.
    g_input_args_topass[0] = '\0';
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.err, "");
    std::string path1 = root.at(k_dir) + "/install-2002.sh",
                path2 = root.at(k_dir) + "/install-2002";
    // Both entries fit "postprocess" and run in table order, index 0 before index 1.
    EXPECT_EQ(run.out, "\nExtracting post-process script -- " + path1 +
                           "\n\n\npost-process complete.\n\n"
                           "\nExtracting post-process script -- " +
                           path2 + "\n\n\npost-process complete.\n\n");
    EXPECT_EQ(root.read("/ran"), "500\nsh:-force -silent\nplain:-force -silent\n");
    EXPECT_FALSE(root.exists(std::string(k_dir) + "/install-2002.sh"));
    EXPECT_FALSE(root.exists(std::string(k_dir) + "/install-2002"));
}

TEST(ScriptRunner, OnlyExactNamesOfTheRole)
{
    struct {
        const char *role;
        const char *name;
        int runs;
    } cases[] = {
        {"postprocess", "Install-2002.sh", 0},
        {"postprocess", "install-2002.py", 0},
        {"postprocess", "postprocess_install_2002", 0},
        {"postprocess", "install-2002.pl", 1},
        {"preprocess", "preprocess_install_2002.sh", 1},
        {"preprocess", "install-2002.sh", 0},
        {"uninstall_pre", "pre_proc_uninstall_2002", 1},
        {"uninstall_post", "post_uninstall-2002.pl", 1},
        {"install_failure", "install_failure_2002.sh", 1},
        {"install_failure", "install_failure_2003.sh", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.role) + " " + c.name);
        Scratch root;
        TableFixture table(root);
        Scratch::make_dirs(root.at(k_dir));
        ScriptEntry script(0, c.name, "#!/bin/sh\ntouch '" + root.at("/ran") + "'\n");
        Outcome run = capture([&] { return execute_processing(c.role); });
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(root.exists("/ran"), c.runs == 1);
        // A name that fits no role produces no output at all.
        if (!c.runs) {
            EXPECT_EQ(run.out + run.err, "");
        }
    }
}

TEST(ScriptRunner, FirstFailureStopsTheRole)
{
    Scratch root;
    TableFixture table(root);
    Scratch::make_dirs(root.at(k_dir));
    // exit 2 yields the wait status 2 << 8 = 512 that the error message reports.
    ScriptEntry first(0, "install-2002.sh", "#!/bin/sh\nexit 2\n");
    ScriptEntry second(1, "install-2002.pl", "#!/bin/sh\nexit 0\n");
    Outcome run = capture([] { return execute_processing("postprocess"); });
    EXPECT_EQ(run.result, 0);
    std::string path = root.at(k_dir) + "/install-2002.sh";
    // Without passed-on options the command ends in one blank.
    EXPECT_EQ(run.err, "Error executing: \"" + path + "\" , returned 512\n");
    // The script is the run's: it goes however it ended.
    EXPECT_FALSE(root.exists(std::string(k_dir) + "/install-2002.sh"));
    // The second script is not found afterwards either.
    EXPECT_FALSE(root.exists(std::string(k_dir) + "/install-2002.pl"));
}

TEST(ScriptRunner, EmptyScriptMissingDirectoryAndNoRoot)
{
    Scratch root;
    TableFixture table(root);
    ScriptEntry script(0, "install-2002", "");
    // The scripts directory is not created by the run, so opening the script path fails.
    Outcome no_dir = capture([] { return execute_processing("postprocess"); });
    EXPECT_EQ(no_dir.result, 0);
    EXPECT_EQ(no_dir.err,
              "Error opening " + root.at(k_dir) + "/install-2002: No such file or directory\n");

    Scratch::make_dirs(root.at(k_dir));
    Outcome empty = capture([] { return execute_processing("postprocess"); });
    // The empty entry has no chunks, yet is still written, run and deleted.
    EXPECT_EQ(empty.result, 1);  // an empty script runs and succeeds
    EXPECT_FALSE(root.exists(std::string(k_dir) + "/install-2002"));

    // Without an extract location the run stops before touching any file.
    g_extract_location = nullptr;
    Outcome no_root = capture([] { return execute_processing("postprocess"); });
    EXPECT_EQ(no_root.result, 0);
    EXPECT_EQ(no_root.err, "Critical error, SWL base location should be set.\n");
}

TEST(ScriptRunner, ScriptThatCannotBeDeleted)
{
    Scratch root;
    TableFixture table(root);
    Scratch::make_dirs(root.at(k_dir));
    chown(root.at(k_dir).c_str(), 65534, 65534);
    // The script removes write permission from its own directory, so the delete after it fails;
    // the run still returns 1 and only reports the leftover file.
    ScriptEntry script(0, "install-2002", "#!/bin/sh\nchmod 555 \"$(dirname \"$0\")\"\n");
    Outcome run = capture_as_nobody([] { return execute_processing("postprocess"); });
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.err, "Could not delete the file " + root.at(k_dir) +
                           "/install-2002, please remove manually.\n");
}

// A root holding quotes, blanks, ";" and "$( )": the script runs, nothing else.
TEST(ScriptRunner, HostilePathRunsOnlyTheScript)
{
    // The suffix holds a quote, blanks, a semicolon, $( ) and backticks; any of them reaching a
    // shell as syntax would create pwned or pwned2.
    Scratch root("it's a; $(touch pwned) `touch pwned2` root");
    TableFixture table(root);
    Scratch::make_dirs(root.at(k_dir));
    ScriptEntry script(0, "install-2002", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n");
    // getcwd with a null buffer allocates the string, freed after returning.
    char *cwd = getcwd(nullptr, 0);
    // Running from the scratch root means any injected touch would create its file there, where
    // the checks below look.
    ASSERT_EQ(chdir(root.path.c_str()), 0);
    Outcome run = capture([] { return execute_processing("postprocess"); });
    ASSERT_EQ(chdir(cwd), 0);
    free(cwd);
    EXPECT_EQ(run.result, 1);
    EXPECT_TRUE(root.exists(std::string(k_dir) + "/ran"));
    EXPECT_FALSE(root.exists("/pwned"));
    EXPECT_FALSE(root.exists("/pwned2"));
}
