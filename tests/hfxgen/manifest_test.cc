// Reading manifests into their in-memory form: defaults and every key.
// (Bad manifests are rejected through the executable: errors_test.cc.)
#include "manifest_load.h"

#include <gtest/gtest.h>

#include "disclaimer.h"
#include "hfxgen_test_support.h"

namespace
{

using hfxgen::Role;
using hfxgen_test::file_table;
using hfxgen_test::patch_table;

// The manifest path passed here is relative and differs from base. The tests thus show that
// file_name keeps only the last component of that path, and that relative sources are resolved
// against base.
hfxgen::Manifest parse(const std::string &text, const std::filesystem::path &base = "/base")
{
    return hfxgen::parse_manifest(text, "dir/m.toml", base);
}

// The version window defaults to the target version at both ends. The disclaimer defaults to
// default_disclaimer(). No file tables means no files.
TEST(Manifest, PatchDefaults)
{
    hfxgen::Manifest m = parse(patch_table());
    EXPECT_EQ(m.file_name, "m.toml");
    EXPECT_EQ(m.patch.product, "COF-A");
    EXPECT_EQ(m.patch.target_version, "Stashwell_7.2.1");
    // The target itself shuts the window: only the exact test passes.
    EXPECT_EQ(m.patch.version_min, "Stashwell_7.2.1");
    EXPECT_EQ(m.patch.version_max, "Stashwell_7.2.1");
    EXPECT_EQ(m.patch.parent_ticket, 1001u);
    EXPECT_EQ(m.patch.service_ticket, 2002u);
    EXPECT_EQ(m.patch.hfx, 3u);
    EXPECT_EQ(m.patch.platform, "linux-x86_64");
    EXPECT_EQ(m.patch.services_state, 0);
    EXPECT_FALSE(m.patch.internal);
    EXPECT_EQ(m.patch.readme, "Fixes things.\n");
    EXPECT_EQ(m.patch.disclaimer, hfxgen::default_disclaimer());
    EXPECT_EQ(m.patch.version_file, "/stashwell/bin/version");
    EXPECT_EQ(m.patch.master_version_file, "/stashwell/version");
    EXPECT_TRUE(m.files.empty());
}

TEST(Manifest, PatchEveryKey)
{
    // The values are at the edges of their ranges: the largest 32-bit parent ticket, a zero
    // service ticket and services_state -32768. The disclaimer holds % sequences, and the test
    // expects them stored verbatim, not formatted.
    hfxgen::Manifest m = parse(
        "[patch]\nproduct = \"NAS-B\"\ntarget_version = \"NAS_8.0\"\nversion_min = \"7.9\"\n"
        "version_max = \"8.1\"\nparent_ticket = 4294967295\nservice_ticket = 0\nhfx = 77\n"
        "platform = \"arm\"\nservices_state = -32768\ninternal = true\nreadme = \"r\"\n"
        "disclaimer = \"100%% by %s\"\nversion_file = \"/v\"\nmaster_version_file = \"/mv\"\n");
    EXPECT_EQ(m.patch.product, "NAS-B");
    EXPECT_EQ(m.patch.target_version, "NAS_8.0");
    EXPECT_EQ(m.patch.version_min, "7.9");
    EXPECT_EQ(m.patch.version_max, "8.1");
    EXPECT_EQ(m.patch.parent_ticket, 4294967295u);
    EXPECT_EQ(m.patch.service_ticket, 0u);
    EXPECT_EQ(m.patch.hfx, 77u);
    EXPECT_EQ(m.patch.platform, "arm");
    EXPECT_EQ(m.patch.services_state, -32768);
    EXPECT_TRUE(m.patch.internal);
    EXPECT_EQ(m.patch.readme, "r");
    EXPECT_EQ(m.patch.disclaimer, "100%% by %s");
    EXPECT_EQ(m.patch.version_file, "/v");
    EXPECT_EQ(m.patch.master_version_file, "/mv");
}

TEST(Manifest, ReadmeAndDisclaimerFilesAreReadRelativeToTheManifest)
{
    hfxgen_test::Scratch scratch;
    hfxgen_test::write_file(scratch / "text/readme.txt", "Line 1\nLine \"2\"\n");
    hfxgen_test::write_file(scratch / "text/legal.txt", "Owned by %s.\n");
    std::string text = patch_table();
    // The replace length is taken from the inline readme line, so this swap relies on patch_table
    // producing exactly that line. The two *_file keys then take its place.
    text.replace(text.find("readme = "), std::string("readme = \"Fixes things.\\n\"").size(),
                 "readme_file = \"text/readme.txt\"\ndisclaimer_file = \"text/legal.txt\"");
    // The scratch directory is the base, so "text/readme.txt" is resolved under it. The file
    // contents are kept byte for byte, quotes and trailing newline included.
    hfxgen::Manifest m = parse(text, scratch.path());
    EXPECT_EQ(m.patch.readme, "Line 1\nLine \"2\"\n");
    EXPECT_EQ(m.patch.disclaimer, "Owned by %s.\n");
    std::vector<std::filesystem::path> inputs{scratch / "text/readme.txt",
                                              scratch / "text/legal.txt"};
    // inputs lists each file read, readme first and disclaimer second.
    EXPECT_EQ(m.inputs, inputs);
}

TEST(Manifest, FileDefaults)
{
    hfxgen::Manifest m = parse(patch_table() + file_table("payload/tool.sh", "/stashwell/bin"));
    ASSERT_EQ(m.files.size(), 1u);
    const hfxgen::FileEntry &f = m.files[0];
    // A relative source is joined to base, and name defaults to the last component of the source
    // path.
    EXPECT_EQ(f.source, std::filesystem::path("/base/payload/tool.sh"));
    EXPECT_EQ(f.dir, "/stashwell/bin");
    EXPECT_EQ(f.name, "tool.sh");
    EXPECT_TRUE(f.orig_checksums.empty());
    EXPECT_FALSE(f.plugin);
    EXPECT_EQ(f.version_tag, "");
    EXPECT_FALSE(f.java_release);
    const bool flags[] = {f.flags.tag_in_master,   f.flags.required,        f.flags.optional,
                          f.flags.create,          f.flags.allow_identical, f.flags.replace_symlink,
                          f.flags.spec_install_sh, f.flags.no_version_check};
    for (bool flag : flags)
        EXPECT_FALSE(flag);
    EXPECT_EQ(f.role, Role::none);
    EXPECT_FALSE(f.checksum_override);
}

TEST(Manifest, FileEveryKey)
{
    // Every optional key is set, most flags to true and the checksum override to 0. A zero
    // override still counts as present, so both ASSERT_TRUE and checksum() must see it.
    hfxgen::Manifest m = parse(
        patch_table() +
        file_table(
            "/abs/x.bin", "/d",
            "name = \"preprocess_install_2002\"\norig_checksums = [0, 4294967295, 12]\n"
            "plugin = \"ReDU\"\n"
            "version_tag = \"hw2\"\njava_release = \"1.8\"\ntag_in_master = true\nrequired = true\n"
            "optional = true\ncreate = true\nallow_identical = true\nreplace_symlink = true\n"
            "spec_install_sh = true\nno_version_check = true\nrole = \"preprocess\"\nchecksum = "
            "0\n"));
    ASSERT_EQ(m.files.size(), 1u);
    const hfxgen::FileEntry &f = m.files[0];
    // An absolute source is kept as it is and is not joined to the base.
    EXPECT_EQ(f.source, std::filesystem::path("/abs/x.bin"));
    EXPECT_EQ(f.name, "preprocess_install_2002");
    // The list of checksums keeps its order and accepts the full 32-bit range, zero included.
    EXPECT_EQ(f.orig_checksums, (std::vector<uint32_t>{0, 4294967295u, 12}));
    EXPECT_EQ(f.plugin, "ReDU");
    EXPECT_EQ(f.version_tag, "hw2");
    EXPECT_EQ(f.java_release, "1.8");
    const bool flags[] = {f.flags.tag_in_master,   f.flags.required,        f.flags.optional,
                          f.flags.create,          f.flags.allow_identical, f.flags.replace_symlink,
                          f.flags.spec_install_sh, f.flags.no_version_check};
    for (bool flag : flags)
        EXPECT_TRUE(flag);
    EXPECT_EQ(f.role, Role::preprocess);
    ASSERT_TRUE(f.checksum_override);
    EXPECT_EQ(*f.checksum_override, 0u);
    EXPECT_EQ(f.checksum(), 0u);  // the override wins over the measured value
}

TEST(Manifest, EveryRoleName)
{
    // Each with a file name the installer runs in that role (ticket 2002).
    const std::tuple<std::string, std::string, Role> roles[] = {
        {"preprocess", "preprocess_install_2002.sh", Role::preprocess},
        {"postprocess", "install-2002", Role::postprocess},
        {"uninstall_pre", "pre_proc_uninstall_2002.pl", Role::uninstall_pre},
        {"uninstall_post", "post_uninstall-2002.sh", Role::uninstall_post},
        {"install_failure", "install_failure_2002", Role::install_failure},
    };
    // Each role name maps to its Role value. The file names only make the manifest look like a
    // real one; the role comes from the role key.
    for (const auto &[key, name, role] : roles) {
        hfxgen::Manifest m =
            parse(patch_table() + file_table(name, "/d", "role = \"" + key + "\"\n"));
        EXPECT_EQ(m.files.at(0).role, role) << key;
    }
}

TEST(Manifest, FilesKeepTableOrder)
{
    // file_table with one argument gives a file whose name is its source name. The three names are
    // out of order on purpose, so the test shows the files keep the order of the tables and are
    // not sorted.
    hfxgen::Manifest m = parse(patch_table() + file_table("z") + file_table("a") + file_table("m"));
    ASSERT_EQ(m.files.size(), 3u);
    EXPECT_EQ(m.files[0].name, "z");
    EXPECT_EQ(m.files[1].name, "a");
    EXPECT_EQ(m.files[2].name, "m");
}

}  // namespace
