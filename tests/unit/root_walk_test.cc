// Walking below the product root: which links root follows there, and where
// a walk ends.  Links of the product's owner are planted as another user's
// (lchown), which needs root; such cases are skipped otherwise.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/root_walk.h"
#include "common/safe_open.h"
#include "scratch.h"

namespace
{

constexpr uid_t k_owner = 4711;  // the product's service account

struct Link {
    const char *at;      // below the scratch directory
    const char *target;  // as written into the link; "@" stands for the scratch directory
    bool owners;         // planted by the product's owner, not by root
};

struct WalkCase {
    const char *label;
    std::vector<Link> links;
    const char *path;  // below the product root
    int follow_last;
    const char *ends_in;  // the directory the walk ends in, below the scratch directory
    const char *name;     // ... and the entry's name; both null when refused
    int error;            // when refused
};

// The scratch directory holds the product root "/product" and a directory
// "/outside" with a root-only file.
const WalkCase kCases[] = {
    {"plain file", {}, "/lib/f", 1, "/product/lib", "f", 0},
    {"missing file", {}, "/lib/new", 1, "/product/lib", "new", 0},
    {"root's link out of the product",
     {{"/product/lib/f", "@/outside/secret", false}},
     "/lib/f",
     1,
     "/outside",
     "secret",
     0},
    {"owner's link out of the product",
     {{"/product/lib/f", "@/outside/secret", true}},
     "/lib/f",
     1,
     nullptr,
     nullptr,
     k_link_refused},
    {"owner's link within the directory",
     {{"/product/lib/f", "f.1", true}},
     "/lib/f",
     1,
     "/product/lib",
     "f.1",
     0},
    {"owner's absolute link into the product",
     {{"/product/lib/f", "@/product/bin/g", true}},
     "/lib/f",
     1,
     "/product/bin",
     "g",
     0},
    {"owner's link climbing out",
     {{"/product/lib/f", "../../outside/secret", true}},
     "/lib/f",
     1,
     nullptr,
     nullptr,
     k_link_refused},
    {"owner's directory link out",
     {{"/product/lib", "@/outside", true}},
     "/lib/f",
     1,
     nullptr,
     nullptr,
     k_link_refused},
    {"owner's directory link within",
     {{"/product/lib", "bin", true}},
     "/lib/f",
     1,
     "/product/bin",
     "f",
     0},
    {"owner's dangling link out",
     {{"/product/lib/new", "@/outside/made", true}},
     "/lib/new",
     1,
     nullptr,
     nullptr,
     k_link_refused},
    // The owner's link ends inside; root's own link beyond it is root's to follow.
    {"owner's link, then root's",
     {{"/product/lib", "bin", true}, {"/product/bin/f", "@/outside/secret", false}},
     "/lib/f",
     1,
     "/outside",
     "secret",
     0},
    // Resolved whole, the owner's target passes through root's link out.
    {"owner's link through root's out",
     {{"/product/lib", "out", true}, {"/product/out", "@/outside", false}},
     "/lib/f",
     1,
     nullptr,
     nullptr,
     k_link_refused},
    {"owner's chain within",
     {{"/product/lib/f", "g", true}, {"/product/lib/g", "../bin/h", true}},
     "/lib/f",
     1,
     "/product/bin",
     "h",
     0},
    {"the link itself, not followed",
     {{"/product/lib/f", "@/outside/secret", true}},
     "/lib/f",
     0,
     "/product/lib",
     "f",
     0},
    {"a loop",
     {{"/product/lib/f", "g", false}, {"/product/lib/g", "f", false}},
     "/lib/f",
     1,
     nullptr,
     nullptr,
     ELOOP},
};

std::string with_scratch(const char *text, const Scratch &scratch)
{
    std::string out = text;
    if (!out.empty() && out[0] == '@')
        out = scratch.path + out.substr(1);
    return out;
}

void PrintTo(const WalkCase &c, std::ostream *out)
{
    *out << c.label;
}

class RootWalk : public ::testing::TestWithParam<WalkCase>
{
  protected:
    void TearDown() override { set_protected_root(nullptr); }
};

TEST_P(RootWalk, FollowsOnlyTheLinksRootMay)
{
    const WalkCase &c = GetParam();
    bool plants_owner_links = false;
    for (const Link &link : c.links)
        plants_owner_links = plants_owner_links || link.owners;
    if (plants_owner_links && geteuid() != 0)
        GTEST_SKIP() << "planting another user's link needs root";
    Scratch scratch;
    scratch.write("/product/lib/.keep", "");
    scratch.write("/product/bin/.keep", "");
    scratch.write("/outside/secret", "root only", 0600);
    for (const Link &link : c.links) {
        std::string at = scratch.at(link.at);
        ASSERT_EQ(std::system(("rm -rf '" + at + "'").c_str()), 0);
        ASSERT_EQ(symlink(with_scratch(link.target, scratch).c_str(), at.c_str()), 0) << link.at;
        if (link.owners) {
            ASSERT_EQ(lchown(at.c_str(), k_owner, k_owner), 0);
        }
    }
    set_protected_root(scratch.at("/product").c_str());
    walked_entry entry;
    int walked =
        walk_to_entry(scratch.at(std::string("/product") + c.path).c_str(), c.follow_last, &entry);
    if (!c.ends_in) {
        EXPECT_EQ(walked, 0);
        EXPECT_EQ(errno, c.error);
        return;
    }
    ASSERT_EQ(walked, 1) << strerror(errno);
    EXPECT_EQ(entry.name, c.name);
    struct stat got, want;
    ASSERT_EQ(fstat(entry.dir.fd, &got), 0);
    ASSERT_EQ(stat(scratch.at(c.ends_in).c_str(), &want), 0);
    EXPECT_TRUE(got.st_dev == want.st_dev && got.st_ino == want.st_ino) << c.ends_in;
}

INSTANTIATE_TEST_SUITE_P(Links, RootWalk, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WalkCase> &param) {
                             std::string name;
                             for (const char *p = param.param.label; *p; p++)
                                 name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The operations by path: refused with words that name the link and its
// target; outside the protected root, the system's own walk.
TEST(RootWalkPaths, RefusalsNameTheLinkAndTheRootOnlyFileStaysUntouched)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "planting another user's link needs root";
    Scratch scratch;
    scratch.write("/product/lib/.keep", "");
    scratch.write("/outside/secret", "root only", 0600);
    std::string link = scratch.at("/product/lib/libindex.so");
    std::string secret = scratch.at("/outside/secret");
    ASSERT_EQ(symlink(secret.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), k_owner, k_owner), 0);
    set_protected_root(scratch.at("/product").c_str());

    EXPECT_EQ(open_regular(link.c_str(), O_WRONLY | O_CREAT, 0666), -1);
    EXPECT_EQ(errno, k_link_outside);
    EXPECT_EQ(std::string(open_error_text(errno)), "the link " + link + ", to " + secret +
                                                       ", belongs to uid 4711 and leads outside " +
                                                       scratch.at("/product"));
    struct stat st;
    EXPECT_EQ(stat_path(link.c_str(), &st), -1);
    EXPECT_EQ(access_path(link.c_str(), W_OK), -1);
    EXPECT_EQ(lstat_path(link.c_str(), &st), 0);  // the link itself may be looked at...
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(unlink_path(link.c_str()), 0);  // ... and removed
    EXPECT_FALSE(scratch.exists("/product/lib/libindex.so"));
    EXPECT_EQ(scratch.read("/outside/secret"), "root only");

    // The same link outside the protected root is followed, as ever.
    set_protected_root(scratch.at("/elsewhere").c_str());
    ASSERT_EQ(symlink(secret.c_str(), link.c_str()), 0);
    int fd = open_regular(link.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    close(fd);
    set_protected_root(nullptr);
}

}  // namespace
