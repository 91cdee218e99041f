// Bad manifests through the hfxgen executable: one exact message naming the
// manifest, the line and column, and the key; a non-zero exit; and no output.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "hfxgen_test_support.h"

namespace
{

using hfxgen_test::file_table;
using hfxgen_test::patch_table;

// `text` with the line that sets `key` replaced by `line` (removed when empty).
std::string with_line(std::string text, const std::string &key, const std::string &line)
{
    // Finds the key at the start of a line that is not the first, followed by " = ". The + 1 skips
    // the newline, so at is where that line begins. Callers must name a key set in that form.
    size_t at = text.find("\n" + key + " = ") + 1;
    // end is just past the line's own newline, so the replacement covers the whole line:
    // with_line("[patch]\nhfx = 3\nx\n", "hfx", "") gives "[patch]\nx\n".
    size_t end = text.find('\n', at) + 1;
    // An empty line deletes the key and moves every later manifest line up by one. A replacement
    // keeps the line count, so the reported positions stay where patch_table() puts them (hfx at
    // 6, platform at 7).
    text.replace(at, end - at, line.empty() ? "" : line + "\n");
    return text;
}

std::string product_patch_table()
{
    // The two plugin cases use this table instead of patch_table(), and both expect their feature
    // kind to be checked against kPlugins.
    return with_line(patch_table(), "product", "product = \"SW\"");
}

// One parameter of the BadManifest suite. label names the generated tests, and manifest is written
// as m.toml into a new scratch tree. The same message is expected from generate, build and check.
struct Case {
    std::string label;
    std::string manifest;
    // Standard error must be exactly "m.toml:" + message + "\n". A message begins with line:column
    // and "error:", then names the table and key. A missing key is reported at the table's own
    // position: 1:1 for [patch], 10:1 for the first [[file]].
    std::string message;  // after "m.toml:"
};

// Shared tails of long messages. Each case joins its own head, usually the offending value in
// quotes, to one of these, so the wording lives in one place.
const std::string kRoleChoices =
    "(expected preprocess, postprocess, uninstall_pre, uninstall_post or install_failure)";
const std::string kNotBoth = R"(give either "readme" or "readme_file", not both)";
// Ends with "found "; the case appends the count it expects, "0" or "2".
const std::string kOneName = R"(must contain exactly one "%s" (the product name), found )";
// Starts with a space, because it follows the quoted conversion, as in "%d" + kOnlyName.
const std::string kOnlyName =
    R"( is not allowed: only one "%s" (the product name) and "%%" may appear)";

// Follows a quoted path. It serves [[file]] dir as well as version_file and master_version_file,
// so all three are held to one rule.
const std::string kNotDir =
    R"( is not an absolute, normalised directory such as "/stashwell/bin": it must begin with "/" and consist of names separated by single "/", without a trailing "/" and without "." or "..")";
// Used for platform, which must be one path component; both "x86/../../../../tmp/evil" and ".."
// are refused.
const std::string kNotComponent =
    R"( must be a single path component: not empty, not "." or "..", without "/")";
// Used for target_version: a slash in the name part ("a/b_8.1.0") and ".." in the version part
// ("Stashwell_../8") are both refused.
const std::string kNotStoreName =
    R"( must be a single path component, as the patch store files the patch under it: not "." or "..", without "/")";
// These names follow from service_ticket 2002 in patch_table(). The pre-uninstall case writes its
// own list out in full.
const std::string kPostNames =
    R"(with service_ticket 2002 it must be "install-2002.sh", "install-2002.pl" or "install-2002")";
// The path checks take the root at its longest, 1024 characters. Worked: a dir of "/" plus 2599
// characters is 2600 long, and 1024 + 2600 + "/a.bin" (6) gives the 3630 reported.
const std::string kPathRoom = "with a product root of up to 1024 characters, ";
// Every length check states the same limit, 1279 characters, against the 1280-byte buffer the
// message names.
const std::string kPathLimit = "; the installer's 1280-byte path buffer holds at most 1279";
// The list is matched exactly: "JAVAGUI" and the lower-case "sql" are both refused.
const std::string kPlugins =
    "(expected JAVA_GUI, DiDI, PBX, ReDU, ORACLE, DODAV, INSTSPEC, swvcplugin, TelvSWLAddIn or "
    "SQL)";
const std::string kPostScript =
    file_table("payload/a.bin", "/s", "name = \"install-2002.sh\"\nrole = \"postprocess\"\n");

// Lines: patch_table() is 1-8, file_table() adds a blank line 9, [[file]] at
// 10, source 11, dir 12 and its extra lines from 13.
const Case kCases[] = {
    {"toml syntax", "[patch\n",
     R"(1:7: error: Error while parsing table header: expected ']', saw '\n')"},
    {"unknown top-level key", "colour = 1\n" + patch_table(),
     R"(1:1: error: top level key "colour": unknown key (expected patch, file))"},
    {"unknown [patch] key", patch_table("colour = \"red\"\n"),
     R"(9:1: error: [patch] key "colour": unknown key (expected product, target_version, )"
     R"(version_min, version_max, parent_ticket, service_ticket, hfx, platform, services_state, )"
     R"(internal, readme, readme_file, disclaimer, disclaimer_file, version_file, )"
     R"(master_version_file, compress, compress_level, delta_originals))"},
    {"misspelt [patch] key", patch_table("platfrom = \"x\"\n"),
     R"(9:1: error: [patch] key "platfrom": unknown key; did you mean "platform"?)"},
    {"unknown [[file]] key", patch_table() + file_table("payload/a.bin", "/d", "mode = 1\n"),
     R"(13:1: error: [[file]] #1 key "mode": unknown key (expected source, dir, name, )"
     R"(orig_checksums, plugin, version_tag, java_release, tag_in_master, required, optional, )"
     R"(create, allow_identical, replace_symlink, spec_install_sh, no_version_check, role, )"
     R"(checksum, delta_from))"},
    {"misspelt [[file]] key", patch_table() + file_table("payload/a.bin", "/d", "optinal = true\n"),
     R"(13:1: error: [[file]] #1 key "optinal": unknown key; did you mean "optional"?)"},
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
    {"unknown compression", patch_table("compress = \"gzip\"\n"),
     R"(9:1: error: [patch] key "compress": "gzip" is not a compression: use "zstd" or "none")"},
    {"level without compression", patch_table("compress_level = 3\n"),
     R"(9:1: error: [patch] key "compress_level": needs compress = "zstd")"},
    {"level beyond the installers' window",
     patch_table("compress = \"zstd\"\ncompress_level = 20\n"),
     R"(10:1: error: [patch] key "compress_level": 20 is out of range for a zstd level (1 to 19))"},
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
    {"delta_from missing",
     patch_table() + file_table("payload/a.bin", "/d", "delta_from = \"old/a.bin\"\n"),
     R"(13:1: error: [[file]] #1 key "delta_from": cannot read "old/a.bin": No such file or directory)"},
    {"delta_from not an accepted original",
     patch_table() + file_table("payload/a.bin", "/d",
                                "orig_checksums = [1]\ndelta_from = \"payload/b.bin\"\n"),
     R"(14:1: error: [[file]] #1 key "delta_from": "payload/b.bin" has checksum )"
     R"(3038249373, which is not one of the entry's orig_checksums)"},
    {"delta_from of a script",
     patch_table() + file_table("payload/a.bin", "/s",
                                "name = \"install-2002.sh\"\nrole = "
                                "\"postprocess\"\ndelta_from = "
                                "\"payload/b.bin\"\n"),
     R"(15:1: error: [[file]] #1 key "delta_from": a script is written before any original is )"
     R"(saved, so it is never a delta)"},
    {"delta_originals holds an original not accepted",
     patch_table("delta_originals = \"payload\"\n") +
         file_table("payload/a.bin", "/sub", "orig_checksums = [1]\n"),
     R"(9:1: error: [patch] key "delta_originals" for [[file]] #1: "payload/sub/a.bin" has )"
     R"(checksum 3523743542, which is not one of the entry's orig_checksums)"},
    {"source is a directory", patch_table() + file_table("payload"),
     R"(11:1: error: [[file]] #1 key "source": "payload" is not a regular file)"},
    {"second file", patch_table() + file_table("payload/a.bin") + file_table("payload/missing.bin"),
     R"(15:1: error: [[file]] #2 key "source": cannot read "payload/missing.bin": No such file or directory)"},
    {"NUL in a string", with_line(patch_table(), "product", "product = \"a\\u0000b\""),
     R"(2:1: error: [patch] key "product": must not contain a NUL character)"},
    {"name with a slash", patch_table() + file_table("payload/a.bin", "/d", "name = \"x/y\"\n"),
     R"(13:1: error: [[file]] #1 key "name": "x/y" must be a file name without "/")"},
    // -readme and -hfx_files list names and directories one a line.
    {"name with a newline", patch_table() + file_table("payload/a.bin", "/d", "name = \"x\\ny\"\n"),
     R"(13:1: error: [[file]] #1 key "name": must not contain control characters (character 2 is one): the installer lists names and directories one a line)"},
    {"dir with a tab", patch_table() + file_table("payload/a.bin", "/stash\\twell"),
     R"(12:1: error: [[file]] #1 key "dir": must not contain control characters (character 7 is one): the installer lists names and directories one a line)"},
    {"dir climbs out", patch_table() + file_table("payload/a.bin", "/stashwell/../../../etc"),
     R"(12:1: error: [[file]] #1 key "dir": "/stashwell/../../../etc")" + kNotDir},
    {"dir relative", patch_table() + file_table("payload/a.bin", "stashwell/bin"),
     R"(12:1: error: [[file]] #1 key "dir": "stashwell/bin")" + kNotDir},
    {"dir with a dot", patch_table() + file_table("payload/a.bin", "/stashwell/./bin"),
     R"(12:1: error: [[file]] #1 key "dir": "/stashwell/./bin")" + kNotDir},
    {"dir with a double slash", patch_table() + file_table("payload/a.bin", "/stashwell//bin"),
     R"(12:1: error: [[file]] #1 key "dir": "/stashwell//bin")" + kNotDir},
    {"dir with a trailing slash", patch_table() + file_table("payload/a.bin", "/stashwell/"),
     R"(12:1: error: [[file]] #1 key "dir": "/stashwell/")" + kNotDir},
    {"platform climbs out",
     with_line(patch_table(), "platform", "platform = \"x86/../../../../tmp/evil\""),
     R"(7:1: error: [patch] key "platform": "x86/../../../../tmp/evil")" + kNotComponent},
    {"platform is ..", with_line(patch_table(), "platform", "platform = \"..\""),
     R"(7:1: error: [patch] key "platform": "..")" + kNotComponent},
    {"platform of 1300 characters",
     with_line(patch_table(), "platform", "platform = \"" + std::string(1300, 'p') + "\""),
     R"(7:1: error: [patch] key "platform": )" + kPathRoom +
         "the patch's backup directory (root/pack/HFX/Stashwell_7.2.1/PET1001_SET200...) is "
         "2371 characters" +
         kPathLimit},
    {"target without a name",
     with_line(patch_table(), "target_version", "target_version = \"8.1.0\""),
     R"(3:1: error: [patch] key "target_version": "8.1.0" is not a product name and a version joined by "_", such as "Stashwell_8.1.0": the installer finds the version after the first "_")"},
    {"target without a version",
     with_line(patch_table(), "target_version", "target_version = \"Stashwell_\""),
     R"(3:1: error: [patch] key "target_version": "Stashwell_" has no version after its "_")"},
    {"target name with a slash",
     with_line(patch_table(), "target_version", "target_version = \"a/b_8.1.0\""),
     R"(3:1: error: [patch] key "target_version": "a/b_8.1.0")" + kNotStoreName},
    {"target version climbs out",
     with_line(patch_table(), "target_version", "target_version = \"Stashwell_../8\""),
     R"(3:1: error: [patch] key "target_version": "Stashwell_../8")" + kNotStoreName},
    {"target with a line break",
     with_line(patch_table(), "target_version", "target_version = \"Stashwell_8.1\\n\""),
     R"(3:1: error: [patch] key "target_version": must not contain control characters (character 14 is one): the installer writes the target into the record "pack.summary" and its messages)"},
    {"empty bound", patch_table("version_min = \"\"\n"),
     R"(9:1: error: [patch] key "version_min": must not be empty: the installer's window would then admit every installed version)"},
    {"post-install script misnamed",
     patch_table() + file_table("payload/a.bin", "/s",
                                "name = \"postprocess_install\"\nrole = \"postprocess\"\n"),
     R"(13:1: error: [[file]] #1 key "name": "postprocess_install" is not a name under which the installer runs the post-install script (role "postprocess"): )" +
         kPostNames},
    {"post-install script named as a pre-install script",
     patch_table() + file_table("payload/a.bin", "/s",
                                "name = \"preprocess_install_2002.sh\"\nrole = \"postprocess\"\n"),
     R"(13:1: error: [[file]] #1 key "name": "preprocess_install_2002.sh" is not a name under which the installer runs the post-install script (role "postprocess"): )" +
         kPostNames},
    {"script named after another ticket",
     patch_table() + file_table("payload/a.bin", "/s",
                                "name = \"pre_proc_uninstall_2003\"\nrole = \"uninstall_pre\"\n"),
     R"(13:1: error: [[file]] #1 key "name": "pre_proc_uninstall_2003" is not a name under which the installer runs the pre-uninstall script (role "uninstall_pre"): with service_ticket 2002 it must be "pre_proc_uninstall_2002.sh", "pre_proc_uninstall_2002.pl" or "pre_proc_uninstall_2002")"},
    {"ordinary file named as the script",
     patch_table() + kPostScript + file_table("payload/b.bin", "/bin", "name = \"install-2002\"\n"),
     R"(19:1: error: [[file]] #2 key "name": "install-2002" is a name of the post-install script, and [[file]] #1 is that script: the installer would run this file as a post-install script too; give it role "postprocess" or another name)"},
    // A product patch: a storage-appliance patch takes any kind.
    {"unknown plugin",
     product_patch_table() + file_table("payload/a.bin", "/d", "plugin = \"JAVAGUI\"\n"),
     R"(13:1: error: [[file]] #1 key "plugin": unknown feature kind "JAVAGUI" )" + kPlugins},
    {"plugin in lower case",
     product_patch_table() + file_table("payload/a.bin", "/d", "plugin = \"sql\"\n"),
     R"(13:1: error: [[file]] #1 key "plugin": unknown feature kind "sql" )" + kPlugins},
    {"same destination twice",
     patch_table() + file_table("payload/a.bin", "/d") +
         file_table("payload/b.bin", "/d", "name = \"a.bin\"\n"),
     R"(17:1: error: [[file]] #2 key "name": [[file]] #1 installs "/d/a.bin" already; a destination may appear only once)"},
    {"same destination twice, same source",
     patch_table() + file_table("payload/a.bin", "/d") + file_table("payload/a.bin", "/d"),
     R"(15:1: error: [[file]] #2 key "source": [[file]] #1 installs "/d/a.bin" already; a destination may appear only once)"},
    {"same name, other content",
     patch_table() + file_table("payload/a.bin", "/d1") + file_table("payload/sub/a.bin", "/d2"),
     R"(15:1: error: [[file]] #2 key "source": [[file]] #1 has the same name "a.bin" but other content: the installer keeps one saved original per file name, so this destination's original would never be saved)"},
    {"disclaimer beyond the display buffer",
     patch_table("disclaimer = \"%s" + std::string(2554, 'x') + "\"\n"),
     R"(9:1: error: [patch] key "disclaimer": with "Coffer" filled in, the disclaimer is 2560 bytes; the installer shows it through its 2560-byte display buffer, so at most 2559 fit)"},
    {"dir of 2600 characters",
     patch_table() + file_table("payload/a.bin", "/" + std::string(2599, 'd')),
     R"(12:1: error: [[file]] #1 key "dir": )" + kPathRoom + "the destination (root/" +
         std::string(39, 'd') + "...) is 3630 characters" + kPathLimit},
    {"name too long for the backup directory",
     patch_table() +
         file_table("payload/a.bin", "/d", "name = \"" + std::string(250, 'n') + "\"\n"),
     R"(13:1: error: [[file]] #1 key "name": )" + kPathRoom +
         "its saved original (root/pack/HFX/Stashwell_7.2.1/PET1001_SET200...) is 1334 characters" +
         kPathLimit},
    {"version file relative", patch_table("version_file = \"stashwell/bin/version\"\n"),
     R"(9:1: error: [patch] key "version_file": "stashwell/bin/version")" + kNotDir},
    {"master version file climbs out", patch_table("master_version_file = \"/../version\"\n"),
     R"(9:1: error: [patch] key "master_version_file": "/../version")" + kNotDir},
    {"source is a FIFO", patch_table() + file_table("payload/fifo"),
     R"(11:1: error: [[file]] #1 key "source": "payload/fifo" is not a regular file)"},
    {"readme_file is a FIFO", with_line(patch_table(), "readme", "readme_file = \"payload/fifo\""),
     R"(8:1: error: [patch] key "readme_file": "payload/fifo" is not a regular file)"},
    {"readme_file is a device", with_line(patch_table(), "readme", "readme_file = \"/dev/zero\""),
     R"(8:1: error: [patch] key "readme_file": "/dev/zero" is not a regular file)"},
    {"disclaimer_file is a device", patch_table("disclaimer_file = \"/dev/zero\"\n"),
     R"(9:1: error: [patch] key "disclaimer_file": "/dev/zero" is not a regular file)"},
    {"readme_file too large", with_line(patch_table(), "readme", "readme_file = \"big.txt\""),
     R"(8:1: error: [patch] key "readme_file": "big.txt" is larger than the limit of 1048576 bytes)"},
    {"payload beyond 16 GiB",
     patch_table() + file_table("payload/a.bin") + file_table("payload/huge"),
     R"(15:1: error: [[file]] #2 key "source": with "payload/huge" the payload is 17179869191 bytes; an installer holds at most 17179869184 bytes (16384 MiB))"},
};

// gtest builds a new fixture for each test and parameter, so every run has its own scratch tree
// holding all the files that any case refers to.
class BadManifest : public ::testing::TestWithParam<Case>
{
  protected:
    void SetUp() override
    {
        // "payload" is 7 bytes, so with payload/huge the total is 7 + 17179869184 = 17179869191, 7
        // over the limit.
        hfxgen_test::write_file(scratch / "payload/a.bin", "payload");
        // Other content, used by the delta_from cases.
        hfxgen_test::write_file(scratch / "payload/b.bin", "other payload");
        // Same file name as payload/a.bin but other content, for the "same name, other content"
        // case. With delta_originals = "payload" and dir "/sub", it is also the original found for
        // payload/a.bin.
        hfxgen_test::write_file(scratch / "payload/sub/a.bin", "payload, other version");
        // The single %s passes the count check, so the disclaimer_file case fails on %x.
        hfxgen_test::write_file(scratch / "legal.txt", "Owned by %s, %x.\n");
        // (1 << 20) + 1 = 1048577 bytes, one over the 1048576-byte readme_file limit.
        hfxgen_test::write_file(scratch / "big.txt", std::string((1 << 20) + 1, 'r'));
        hfxgen_test::write_file(scratch / "m.toml", GetParam().manifest);
        // Every case gets the FIFO, whether or not it uses it; the FIFO cases expect "is not a
        // regular file" for it.
        ASSERT_EQ(mkfifo((scratch / "payload/fifo").c_str(), 0600), 0);
        hfxgen_test::write_file(scratch / "payload/huge", "");
        // 16 << 30 = 17179869184 bytes, exactly the installer limit. The sparse file takes almost
        // no disk space.
        std::filesystem::resize_file(scratch / "payload/huge", uint64_t{16} << 30);  // sparse
        // Taken after all setup, so the tests see any entry a failed run adds or removes anywhere
        // in the tree.
        before = hfxgen_test::listing(scratch.path());
    }

    hfxgen_test::Scratch scratch;
    std::vector<std::string> before;
};

TEST_P(BadManifest, GenerateFailsWithTheExactMessageAndCreatesNothing)
{
    hfxgen_test::Run result =
        hfxgen_test::hfxgen({"generate", "m.toml", "-o", "out"}, scratch.path());
    // A bad manifest gives status 1; usage errors give 2.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "m.toml:" + GetParam().message + "\n");
    EXPECT_EQ(result.out, "");
    // The output directory must not appear at all, not even empty.
    EXPECT_FALSE(std::filesystem::exists(scratch / "out"));
    EXPECT_EQ(hfxgen_test::listing(scratch.path()), before);  // nothing new anywhere
}

TEST_P(BadManifest, BuildFailsTheSameWayAndWritesNothing)
{
    // Asks for both an installer and a depfile, so an unchanged listing shows that neither was
    // written, not even partly.
    hfxgen_test::Run result = hfxgen_test::hfxgen(
        {"build", "m.toml", "-o", "installer", "--depfile", "installer.d"}, scratch.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "m.toml:" + GetParam().message + "\n");
    EXPECT_EQ(hfxgen_test::listing(scratch.path()), before);
}

TEST_P(BadManifest, CheckReportsTheSameMessage)
{
    // check is given no output, so only the status and the message are compared.
    hfxgen_test::Run result = hfxgen_test::hfxgen({"check", "m.toml"}, scratch.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "m.toml:" + GetParam().message + "\n");
}

std::string case_name(const ::testing::TestParamInfo<Case> &param)
{
    // gtest allows only letters, digits and underscores in parameter names, so test_name makes one
    // from a label such as "u32 too large".
    return hfxgen_test::test_name(param.param.label);
}

// Each kCases entry runs under all three TEST_P tests above.
INSTANTIATE_TEST_SUITE_P(Manifests, BadManifest, ::testing::ValuesIn(kCases), case_name);

TEST(BadManifestOutput, AnEarlierOutputDirectoryIsLeftUnchanged)
{
    hfxgen_test::Scratch scratch;
    hfxgen_test::write_file(scratch / "payload/a.bin", "payload");
    hfxgen_test::write_file(scratch / "m.toml", patch_table() + file_table("payload/a.bin"));
    // The first run must succeed, so that there is an earlier output to protect.
    ASSERT_EQ(hfxgen_test::hfxgen({"generate", "m.toml", "-o", "out"}, scratch.path()).status, 0);
    auto before = hfxgen_test::tree(scratch / "out");
    // A non-empty snapshot keeps the later equality from passing on an empty tree.
    ASSERT_FALSE(before.empty());

    // Same output name, but the manifest now names a source that does not exist.
    hfxgen_test::write_file(scratch / "m.toml", patch_table() + file_table("payload/missing.bin"));
    hfxgen_test::Run result =
        hfxgen_test::hfxgen({"generate", "m.toml", "-o", "out"}, scratch.path());
    // The failed run must leave the earlier out directory just as tree() saw it before.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(hfxgen_test::tree(scratch / "out"), before);
}

TEST(BadManifestOutput, MissingManifestIsNamed)
{
    hfxgen_test::Scratch scratch;
    hfxgen_test::Run result = hfxgen_test::hfxgen({"check", "absent.toml"}, scratch.path());
    EXPECT_EQ(result.status, 1);
    // A manifest that cannot be read has no position, so the message uses the "hfxgen: error:"
    // prefix instead of "m.toml:line:column". The status is still 1, not the usage status 2.
    EXPECT_EQ(result.err,
              "hfxgen: error: cannot read manifest \"absent.toml\": No such file or directory\n");
}

}  // namespace
