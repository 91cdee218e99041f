/*
 * Tests the directory helpers. get_dir_name gives the parent of a path as a heap string the caller
 * frees, or null for a bare name. create_directory_tree makes every missing level and returns 1,
 * or returns 0 when a file blocks a parent. dir_exists counts any entry as present, even a
 * dangling link.
 */
#include <gtest/gtest.h>

#include "scratch.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "console/directories.h"

namespace
{

std::string dir_name(const char *path)
{
    char *dir = get_dir_name(path);
    // A null result, as for "x" with no slash, is shown as "(none)" so the table can list it next
    // to real names.
    std::string result = dir ? dir : "(none)";
    // Freeing here means each result is owned by the caller.
    free(dir);
    return result;
}

}  // namespace

TEST(Directories, DirName)
{
    const char *cases[][2] = {
        {"/x", "/"},     {"x", "(none)"},
        {"a/b/", "a/b"}, {"/usr/zelvo/pack/pack.history", "/usr/zelvo/pack"},
        {"a/b", "a"},    {"//x", "/"},
    };
    for (auto &c : cases)
        EXPECT_EQ(dir_name(c[0]), c[1]) << c[0];
}

TEST(Directories, CreateTree)
{
    Scratch scratch;
    std::string deep = scratch.path + "/a/b/c";
    EXPECT_EQ(create_directory_tree(deep.c_str()), 1);
    struct stat st;
    ASSERT_EQ(stat(deep.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(create_directory_tree(deep.c_str()), 1);  // exists: nothing to do

    // A file in the way of a parent makes the tree impossible.
    std::string file = scratch.path + "/file";
    FILE *f = fopen(file.c_str(), "w");
    fclose(f);
    EXPECT_EQ(create_directory_tree((file + "/sub/dir").c_str()), 0);

    // A bare relative name is made in the current directory.
    char *cwd = getcwd(nullptr, 0);
    // Only the current directory gives the bare name "plain" its place, so the test moves into the
    // scratch root first.
    ASSERT_EQ(chdir(scratch.path.c_str()), 0);
    EXPECT_EQ(create_directory_tree("plain"), 1);
    EXPECT_EQ(dir_exists((scratch.path + "/plain").c_str()), 1);
    // The old working directory is restored so later tests resolve relative paths as before.
    ASSERT_EQ(chdir(cwd), 0);
    free(cwd);
}

TEST(Directories, ExistsCountsAnyKindOfFile)
{
    Scratch scratch;
    std::string link = scratch.path + "/dangling";
    ASSERT_EQ(symlink("/nonexistent/target", link.c_str()), 0);
    EXPECT_EQ(dir_exists(link.c_str()), 1);
    EXPECT_EQ(dir_exists(scratch.path.c_str()), 1);
    EXPECT_EQ(dir_exists((scratch.path + "/nothing").c_str()), 0);
}
