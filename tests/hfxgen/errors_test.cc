// Bad manifests through the hfxgen executable: one exact message naming the
// manifest, the line and column, and the key; a non-zero exit; and no output.
#include <gtest/gtest.h>

#include "hfxgen_test_support.h"

namespace
{

using hfxgen_test::file_table;
using hfxgen_test::patch_table;

// `text` with the line that sets `key` replaced by `line` (removed when empty).
std::string with_line(std::string text, const std::string &key, const std::string &line)
{
    size_t at = text.find("\n" + key + " = ") + 1;
    size_t end = text.find('\n', at) + 1;
    text.replace(at, end - at, line.empty() ? "" : line + "\n");
    return text;
}

struct Case {
    std::string label;
    std::string manifest;
    std::string message;  // after "m.toml:"
};

const std::string kRoleChoices =
    "(expected preprocess, postprocess, uninstall_pre, uninstall_post or install_failure)";
const std::string kNotBoth = R"(give either "readme" or "readme_file", not both)";
const std::string kOneName = R"(must contain exactly one "%s" (the product name), found )";
const std::string kOnlyName =
    R"( is not allowed: only one "%s" (the product name) and "%%" may appear)";

// Lines: patch_table() is 1-8, file_table() adds a blank line 9, [[file]] at
// 10, source 11, dir 12 and its extra lines from 13.
const Case kCases[] = {
    {"toml syntax", "[patch\n",
     R"(1:7: error: Error while parsing table header: expected ']', saw '\n')"},
    {"unknown top-level key", "colour = 1\n" + patch_table(),
     R"(1:1: error: top level key "colour": unknown key)"},
    {"unknown [patch] key", patch_table("colour = \"red\"\n"),
     R"(9:1: error: [patch] key "colour": unknown key)"},
    {"unknown [[file]] key", patch_table() + file_table("payload/a.bin", "/d", "mode = 1\n"),
     R"(13:1: error: [[file]] #1 key "mode": unknown key)"},
    {"no [patch]", file_table("payload/a.bin"),
     R"(1:1: error: top level key "patch": required table [patch] is missing)"},
    {"[patch] not a table", "patch = 1\n",
     R"(1:1: error: top level key "patch": expected table, found integer)"},
    {"file not tables", "file = 3\n" + patch_table(),
     R"(1:1: error: top level key "file": expected array of tables, found integer)"},
    {"string for integer", with_line(patch_table(), "hfx", "hfx = \"3\""),
     R"(6:1: error: [patch] key "hfx": expected integer, found string)"},
    {"integer for string", with_line(patch_table(), "product", "product = 5"),
     R"(2:1: error: [patch] key "product": expected string, found integer)"},
    {"integer for boolean", patch_table("internal = 1\n"),
     R"(9:1: error: [patch] key "internal": expected boolean, found integer)"},
    {"missing product", with_line(patch_table(), "product", ""),
     R"(1:1: error: [patch] key "product": required key is missing)"},
    {"missing hfx", with_line(patch_table(), "hfx", ""),
     R"(1:1: error: [patch] key "hfx": required key is missing)"},
    {"missing source", patch_table() + "\n[[file]]\ndir = \"/d\"\n",
     R"(10:1: error: [[file]] #1 key "source": required key is missing)"},
    {"missing dir", patch_table() + "\n[[file]]\nsource = \"payload/a.bin\"\n",
     R"(10:1: error: [[file]] #1 key "dir": required key is missing)"},
    {"u32 too large", with_line(patch_table(), "hfx", "hfx = 4294967296"),
     R"(6:1: error: [patch] key "hfx": 4294967296 is out of range for an unsigned 32-bit integer (0 to 4294967295))"},
    {"u32 negative", with_line(patch_table(), "parent_ticket", "parent_ticket = -1"),
     R"(4:1: error: [patch] key "parent_ticket": -1 is out of range for an unsigned 32-bit integer (0 to 4294967295))"},
    {"int16 too large", patch_table("services_state = 32768\n"),
     R"(9:1: error: [patch] key "services_state": 32768 is out of range for a signed 16-bit integer (-32768 to 32767))"},
    {"checksum list element type",
     patch_table() + file_table("payload/a.bin", "/d", "orig_checksums = [1, \"x\"]\n"),
     R"(13:22: error: [[file]] #1 key "orig_checksums": element: expected integer, found string)"},
    {"checksum list element range",
     patch_table() + file_table("payload/a.bin", "/d", "orig_checksums = [4294967296]\n"),
     R"(13:19: error: [[file]] #1 key "orig_checksums": element 4294967296 is out of range for an unsigned 32-bit integer (0 to 4294967295))"},
    {"checksum list not a list",
     patch_table() + file_table("payload/a.bin", "/d", "orig_checksums = 5\n"),
     R"(13:1: error: [[file]] #1 key "orig_checksums": expected array of integers, found integer)"},
    {"checksum override too large",
     patch_table() + file_table("payload/a.bin", "/d", "checksum = 4294967296\n"),
     R"(13:1: error: [[file]] #1 key "checksum": 4294967296 is out of range for an unsigned 32-bit integer (0 to 4294967295))"},
    {"readme and readme_file", patch_table("readme_file = \"notes.txt\"\n"),
     R"(9:1: error: [patch] key "readme_file": )" + kNotBoth},
    {"neither readme", with_line(patch_table(), "readme", ""),
     R"(1:1: error: [patch] key "readme": required key is missing (or give "readme_file"))"},
    {"readme_file missing", with_line(patch_table(), "readme", "readme_file = \"nope.txt\""),
     R"(8:1: error: [patch] key "readme_file": cannot read "nope.txt": No such file or directory)"},
    {"unknown role", patch_table() + file_table("payload/a.bin", "/d", "role = \"midprocess\"\n"),
     R"(13:1: error: [[file]] #1 key "role": unknown role "midprocess" )" + kRoleChoices},
    {"disclaimer without %s", patch_table("disclaimer = \"At your own risk.\"\n"),
     R"(9:1: error: [patch] key "disclaimer": )" + kOneName + "0"},
    {"disclaimer with two %s", patch_table("disclaimer = \"%s or %s\"\n"),
     R"(9:1: error: [patch] key "disclaimer": )" + kOneName + "2"},
    {"disclaimer with %d", patch_table("disclaimer = \"%s is %d%% done\"\n"),
     R"(9:1: error: [patch] key "disclaimer": "%d")" + kOnlyName},
    {"disclaimer_file with %x", patch_table("disclaimer_file = \"legal.txt\"\n"),
     R"(9:1: error: [patch] key "disclaimer_file": "%x")" + kOnlyName},
    {"disclaimer and disclaimer_file",
     patch_table("disclaimer = \"%s\"\ndisclaimer_file = \"legal.txt\"\n"),
     R"(10:1: error: [patch] key "disclaimer_file": give either "disclaimer" or "disclaimer_file", not both)"},
    {"source missing", patch_table() + file_table("payload/missing.bin"),
     R"(11:1: error: [[file]] #1 key "source": cannot read "payload/missing.bin": No such file or directory)"},
    {"source is a directory", patch_table() + file_table("payload"),
     R"(11:1: error: [[file]] #1 key "source": "payload" is not a regular file)"},
    {"second file", patch_table() + file_table("payload/a.bin") + file_table("payload/missing.bin"),
     R"(15:1: error: [[file]] #2 key "source": cannot read "payload/missing.bin": No such file or directory)"},
    {"NUL in a string", with_line(patch_table(), "product", "product = \"a\\u0000b\""),
     R"(2:1: error: [patch] key "product": must not contain a NUL character)"},
    {"name with a slash", patch_table() + file_table("payload/a.bin", "/d", "name = \"x/y\"\n"),
     R"(13:1: error: [[file]] #1 key "name": "x/y" must be a file name without "/")"},
};

class BadManifest : public ::testing::TestWithParam<Case>
{
  protected:
    void SetUp() override
    {
        hfxgen_test::write_file(scratch / "payload/a.bin", "payload");
        hfxgen_test::write_file(scratch / "legal.txt", "Owned by %s, %x.\n");
        hfxgen_test::write_file(scratch / "m.toml", GetParam().manifest);
    }

    hfxgen_test::Scratch scratch;
};

TEST_P(BadManifest, GenerateFailsWithTheExactMessageAndCreatesNothing)
{
    hfxgen_test::Run result =
        hfxgen_test::hfxgen({"generate", "m.toml", "-o", "out"}, scratch.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "m.toml:" + GetParam().message + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(std::filesystem::exists(scratch / "out"));
    EXPECT_EQ(hfxgen_test::tree(scratch.path()).size(), 3u);  // nothing new anywhere
}

TEST_P(BadManifest, CheckReportsTheSameMessage)
{
    hfxgen_test::Run result = hfxgen_test::hfxgen({"check", "m.toml"}, scratch.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "m.toml:" + GetParam().message + "\n");
}

std::string case_name(const ::testing::TestParamInfo<Case> &param)
{
    std::string name;
    for (char c : param.param.label)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Manifests, BadManifest, ::testing::ValuesIn(kCases), case_name);

TEST(BadManifestOutput, AnEarlierOutputDirectoryIsLeftUnchanged)
{
    hfxgen_test::Scratch scratch;
    hfxgen_test::write_file(scratch / "payload/a.bin", "payload");
    hfxgen_test::write_file(scratch / "m.toml", patch_table() + file_table("payload/a.bin"));
    ASSERT_EQ(hfxgen_test::hfxgen({"generate", "m.toml", "-o", "out"}, scratch.path()).status, 0);
    auto before = hfxgen_test::tree(scratch / "out");
    ASSERT_FALSE(before.empty());

    hfxgen_test::write_file(scratch / "m.toml", patch_table() + file_table("payload/missing.bin"));
    hfxgen_test::Run result =
        hfxgen_test::hfxgen({"generate", "m.toml", "-o", "out"}, scratch.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(hfxgen_test::tree(scratch / "out"), before);
}

TEST(BadManifestOutput, MissingManifestIsNamed)
{
    hfxgen_test::Scratch scratch;
    hfxgen_test::Run result = hfxgen_test::hfxgen({"check", "absent.toml"}, scratch.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "hfxgen: error: cannot read manifest \"absent.toml\": No such file or directory\n");
}

}  // namespace
