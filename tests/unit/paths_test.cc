/*
 * Checks the path string helpers and the file size test with tables of inputs and expected
 * results. The helpers that build new strings return heap text, which owned() copies and frees.
 * The size checks set g_extract_only or point the root at a scratch tree, so any message goes to a
 * known place.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "capture.h"
#include "console/display.h"
#include "product/paths.h"
#include "product_fixtures.h"
#include "state/state.h"

namespace
{

// Copies a returned heap string and frees it with free(), so results compare as std::string
// without leaking.
std::string owned(char *text)
{
    std::string result = text;
    free(text);
    return result;
}

}  // namespace

TEST(Paths, FileName)
{
    // The name is whatever follows the last slash, which is empty when the path ends in one.
    const char *cases[][2] = {
        {"/usr/zelvo/stashwell/bin/version", "version"},
        {"plain", "plain"},
        {"/dir/", ""},
        {"/", ""},
        {"a/b.war", "b.war"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(get_file_name(c[0]), c[1]) << c[0];
    const char *path = "/a/b";
    EXPECT_EQ(get_file_name(path), path + 3);  // a pointer into the path, no copy
}

TEST(Paths, Append)
{
    const char *cases[][3] = {
        {"/usr/zelvo/pack", "pack.summary", "/usr/zelvo/pack/pack.summary"},
        {"/dir/", "name", "/dir//name"},  // a "/" is always inserted
        {"", "name", "/name"},
        {"dir", "", "dir/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(owned(append_paths(c[0], c[1])), c[2]) << c[0] << " + " << c[1];
    // A 3000-character directory shows the result is sized to its inputs rather than to a fixed
    // buffer.
    std::string long_dir(3000, 'd');
    EXPECT_EQ(owned(append_paths(long_dir.c_str(), "n")), long_dir + "/n");
}

TEST(Paths, DropExtension)
{
    const char *cases[][2] = {
        {"/a/b/plugin.war", "/a/b/plugin"},
        {"/a/b/plugin.tar.gz", "/a/b/plugin.tar"},  // only the last extension
        {"/a/b/plugin", "/a/b/plugin"},
        {"plugin.war", "plugin"},
        // Only the last component's extension: a dot in a directory or a
        // leading dot never turns the result into a parent directory.
        {"/opt/app.d/plugin", "/opt/app.d/plugin"},
        {"/opt/app/.war", "/opt/app/.war"},
        {"/opt/app.d/x.war", "/opt/app.d/x"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(owned(drop_file_name_extension(c[0])), c[1]) << c[0];
}

// The comparison is strict: a 10-byte file is not greater than 10, while an empty file is greater
// than -1.
TEST(Paths, FileSizeIsGreater)
{
    ScratchTree tree;
    tree.write("/ten", std::string(10, 'x'));
    tree.write("/eleven", std::string(11, 'x'));
    tree.write("/empty", "");
    struct {
        const char *name;
        long limit;
        int result;
    } cases[] = {
        {"/ten", 10, 0}, {"/eleven", 10, 1}, {"/ten", 9, 1}, {"/empty", 0, 0}, {"/empty", -1, 1},
    };
    // g_extract_only keeps messages out of the session log, and it is reset afterwards for the
    // later tests.
    g_extract_only = 1;
    for (const auto &c : cases) {
        Capture err(2);
        EXPECT_EQ(file_size_isgreater(tree.at(c.name).c_str(), c.limit), c.result)
            << c.name << " > " << c.limit;
        EXPECT_EQ(err.text(), "");
    }
    g_extract_only = 0;
}

// A file that cannot be opened counts as greater, after a message.
TEST(Paths, UnreadableFileCountsAsGreater)
{
    ScratchTree tree;
    // The root points at the tree so the error lands in its pack.history, which take_log("") reads
    // at /pack/pack.history.
    g_extract_location = tree.path.data();
    std::string missing = tree.at("/missing");
    Capture out(1), err(2);
    EXPECT_EQ(file_size_isgreater(missing.c_str(), 10), 1);
    std::string message = "\nError accessing file " + missing + " to determine size.\n";
    EXPECT_EQ(err.text(), message);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(tree.take_log(""), message);
    display_reset_for_tests();
    g_extract_location = nullptr;
}

// One component means nonempty, free of '/', and neither "." nor ".."; "..." and ".x" pass.
TEST(Paths, OneComponent)
{
    struct {
        const char *text;
        int one;
    } cases[] = {
        {"Stashwell_7.6.0.2", 1},
        {"PET1_SET2_HFX3_rerozU_x86", 1},
        {"...", 1},
        {".x", 1},
        {"", 0},
        {".", 0},
        {"..", 0},
        {"a/b", 0},
        {"/", 0},
        {"7.6/", 0},
        {"../x", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_one_component(c.text), c.one) << "'" << c.text << "'";
}
