// `hfxgen inspect`: installers built with the real core, described from
// their images without running them; altered, damaged and foreign files.
#include <zstd.h>

#include <cstddef>
#include <functional>

#include <gtest/gtest.h>

#include "elf_image.h"
#include "hfxgen_test_support.h"
#include "payload/image.h"

namespace
{

namespace fs = std::filesystem;
using namespace std::string_literals;
using Result = hfxgen_test::Run;
using hfxgen_test::Scratch;

// Build-time definitions give the source tree, the directory of stored descriptions and the
// version text; kVersion is what without_version swaps for "@HFXGEN_VERSION@" before a stored
// description is compared.
const fs::path kSourceDir = HFX_SOURCE_DIR;
const fs::path kDataDir = HFX_TEST_DATA_DIR;
const std::string kVersion = HFXGEN_VERSION_TEXT;

// `value` as `width` little-endian bytes.
std::string little_endian(uint64_t value, size_t width)
{
    // Byte i takes bits 8*i to 8*i+7, lowest first: value 0x0102 with width 4 gives the bytes 02
    // 01 00 00.
    std::string bytes;
    for (size_t i = 0; i < width; i++)
        bytes += static_cast<char>(value >> (8 * i) & 0xFF);
    return bytes;
}

// Writes `bytes` over `path` at `offset`.
void poke(const fs::path &path, uint64_t offset, const std::string &bytes)
{
    // Opening with both in and out keeps the existing contents and length, so the write overwrites
    // bytes in place instead of truncating the image.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // An ASSERT inside a void helper only returns from poke; the calling test goes on with
    // whatever the file now holds.
    ASSERT_TRUE(file.good()) << path;
}

// Replaces the one occurrence of `from` in the file by `to` (same length).
void replace_unique(const fs::path &path, const std::string &from, const std::string &to)
{
    // Equal lengths keep every offset after the match where it was, so the ELF headers and section
    // offsets of the image stay valid.
    ASSERT_EQ(from.size(), to.size());
    std::string image = hfxgen_test::read_file(path);
    size_t at = image.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    // Searching again from one past the match also catches an overlapping second occurrence, so
    // only a string that appears once gets altered.
    ASSERT_EQ(image.find(from, at + 1), std::string::npos) << from;
    poke(path, at, to);
}

// The file offset of the named section, read from the image's section headers; the tests add field
// offsets to it to alter one field.
uint64_t section_offset(const fs::path &path, const std::string &name)
{
    return hfxgen::ElfImage(path).section(name).offset;
}

// The version of hfxgen in a description replaced by "@HFXGEN_VERSION@", so
// that a version bump leaves the stored descriptions as they are.
std::string without_version(std::string text, const std::string &before, const std::string &after)
{
    // Only the first occurrence is replaced; for the text form, "built by    hfxgen " plus the
    // version plus "\n" becomes "built by    hfxgen @HFXGEN_VERSION@\n".
    std::string found = before + kVersion + after;
    size_t at = text.find(found);
    EXPECT_NE(at, std::string::npos) << text;
    // When the version is not found the failure is recorded and the text is returned unchanged, so
    // the comparison that follows also fails and shows the whole output.
    if (at != std::string::npos)
        text.replace(at, found.size(), before + "@HFXGEN_VERSION@" + after);
    return text;
}

// Installers built once for the whole suite live in built_; each test gets its own scratch
// directory and works on copies there, so an alteration never reaches another test.
class Inspect : public ::testing::Test
{
  protected:
    // The demo patch, and the demo patch signed at build time, built once.
    static void SetUpTestSuite()
    {
        // The suite directory is allocated here and deleted in TearDownTestSuite, so it lasts from
        // the first test to the last.
        built_ = new Scratch;
        fs::path demo = kSourceDir / "examples/demo-patch/manifest.toml";
        Result result = build(demo, "demo", built_->path());
        ASSERT_EQ(result.status, 0) << result.err;
        // keygen writes signer.key and signer.pub into the suite directory; the signed build below
        // and public_key read them by those names.
        result = hfxgen_test::hfxgen({"keygen", "signer"}, built_->path());
        ASSERT_EQ(result.status, 0) << result.err;
        // "signer.key" is relative and resolves because the build runs with the suite directory as
        // its working directory.
        result = build(demo, "signed", built_->path(), {"--sign", "signer.key"});
        ASSERT_EQ(result.status, 0) << result.err;
    }
    static void TearDownTestSuite() { delete built_; }

    static Result build(const fs::path &manifest, const std::string &output, const fs::path &cwd,
                        const std::vector<std::string> &extra = {})
    {
        // Every build links against the real core and its headers, so the inspected images are the
        // ones users would get.
        return hfxgen_test::build_with_core(manifest, output, cwd, extra);
    }

    // A copy of a suite-wide installer in this test's directory.
    fs::path copy_of(const std::string &name)
    {
        // Overwriting lets a test take a fresh copy of the same installer again, as the signature
        // cases do once per alteration.
        fs::copy_file(*built_ / name, scratch / name, fs::copy_options::overwrite_existing);
        return scratch / name;
    }

    // Builds `manifest` (a text) in this test's directory as `output`.
    void build_here(const std::string &manifest, const std::string &output)
    {
        // The manifest and the payload paths it names are both relative to the scratch directory,
        // which is also the build's working directory.
        hfxgen_test::write_file(scratch / (output + ".toml"), manifest);
        Result result = build(output + ".toml", output, scratch.path());
        ASSERT_EQ(result.status, 0) << result.err;
    }

    Result inspect(const std::vector<std::string> &args)
    {
        std::vector<std::string> all{"inspect"};
        all.insert(all.end(), args.begin(), args.end());
        // Runs in the test's scratch directory, so image names in `args` are plain file names
        // there.
        return hfxgen_test::hfxgen(all, scratch.path());
    }

    // The standard output of a successful inspect.
    std::string described(const std::vector<std::string> &args)
    {
        // Failures are recorded but the output is still returned, so the caller's comparison still
        // runs and reports what was printed.
        Result result = inspect(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        return result.out;
    }

    static std::string public_key()
    {
        std::string line = hfxgen_test::read_file(*built_ / "signer.pub");
        // The key itself holds a space after "hfx-ed25519", so only the last space-separated word
        // is dropped: "hfx-ed25519 K comment" gives "hfx-ed25519 K".
        return line.substr(0, line.rfind(' '));  // without the comment
    }

    static Scratch *built_;
    Scratch scratch;
};

// Stays null until SetUpTestSuite runs.
Scratch *Inspect::built_ = nullptr;

TEST_F(Inspect, DemoPatchMatchesItsStoredDescription)
{
    // Each stored description is compared with the version replaced, so only a change in the
    // layout or the demo's content makes it fail.
    copy_of("demo");
    struct Case {
        std::vector<std::string> args;
        std::string expected;       // file in the data directory
        std::string before, after;  // around the version
    };
    // Each case names the text around the version in its own output form, JSON quotes or the text
    // form's label and line end.
    const Case cases[] = {
        {{"demo", "--json"}, "demo-inspect.json", "\"hfxgen_version\": \"", "\""},
        {{"demo"}, "demo-inspect.txt", "built by    hfxgen ", "\n"},
    };
    for (const Case &c : cases) {
        std::string out = described(c.args);
        EXPECT_EQ(without_version(out, c.before, c.after),
                  hfxgen_test::read_file(kDataDir / c.expected))
            << c.expected;
    }
}

// Every key of a manifest, every role and every feature kind that sets a
// kind flag; names and tags that need escaping.
std::string everything_manifest()
{
    // The same [[file]] header is reused for five scripts, all from one source and installed in
    // /scripts, told apart by name and role; the last also sets checksum = 0, which the
    // description reports as cksum 0 instead of the computed sum.
    std::string script = "\n[[file]]\nsource = \"payload/s.sh\"\ndir = \"/scripts\"\n";
    // parent_ticket is 4294967295, the largest 32-bit value; services_state -2 is reported as
    // unknown; the "~~" in the name only holds two bytes that the test later swaps for control
    // characters.
    return "[patch]\nproduct = \"NAS-B\"\ntarget_version = \"NAS_8.0\"\nversion_min = "
           "\"7.9\"\nversion_max = \"8.1\"\nparent_ticket = 4294967295\nservice_ticket = 17\n"
           "hfx = 5\nplatform = \"arm64\"\nservices_state = -2\ninternal = true\n"
           "readme = \"Notes.\\n\"\n" +
           script + "name = \"preprocess_install_17.sh\"\nrole = \"preprocess\"\n" + script +
           "name = \"install-17.sh\"\nrole = \"postprocess\"\n" + script +
           "name = \"pre_proc_uninstall_17\"\nrole = \"uninstall_pre\"\n" + script +
           "name = \"post_uninstall-17.pl\"\nrole = \"uninstall_post\"\n" + script +
           "name = \"install_failure_17.sh\"\nrole = \"install_failure\"\nchecksum = 0\n"
           "\n[[file]]\nsource = \"payload/big.bin\"\ndir = \"/lib\"\n"
           "name = \"caf\\u00e9 \\\"q\\\" \\\\ ~~\\u2028.so\"\n"
           "orig_checksums = [7, 4294967295, 0]\nplugin = \"DODAV\"\nversion_tag = \"hw2\"\n"
           "java_release = \"1.8\"\ntag_in_master = true\nrequired = true\noptional = true\n"
           "create = true\nallow_identical = true\nreplace_symlink = true\n"
           "spec_install_sh = true\nno_version_check = true\n"
           "\n[[file]]\nsource = \"payload/spec.tar\"\ndir = \"/opt/spec\"\nplugin = \"INSTSPEC\"\n"
           "\n[[file]]\nsource = \"payload/lib.so\"\ndir = \"/vc\"\nplugin = \"swvcplugin\"\n"
           "\n[[file]]\nsource = \"payload/lib.so\"\ndir = \"/addin\"\nplugin = \"TelvSWLAddIn\"\n"
           "\n[[file]]\nsource = \"payload/lib.so\"\ndir = \"/sql\"\nplugin = \"SQL\"\n"
           "\n[[file]]\nsource = \"payload/empty\"\ndir = \"/e\"\nversion_tag = \"x\\u007fy\"\n";
}

TEST_F(Inspect, EveryFieldKindAndScriptIsReported)
{
    hfxgen_test::write_file(scratch / "payload/s.sh", "#!/bin/sh\nexit 0\n");
    // An odd size of 64513 bytes; its checksum is not written in the test but taken from the
    // system cksum below.
    hfxgen_test::write_file(scratch / "payload/big.bin", hfxgen_test::pattern_bytes(64513, 4));
    hfxgen_test::write_file(scratch / "payload/spec.tar", "spec\n");
    hfxgen_test::write_file(scratch / "payload/lib.so", "lib\n");
    hfxgen_test::write_file(scratch / "payload/empty", "");
    build_here(everything_manifest(), "every");
    // hfxgen refuses control characters in names; an altered image holds
    // them all the same.
    replace_unique(scratch / "every", "\\ ~~\xe2\x80\xa8", "\\ \x01\t\xe2\x80\xa8");
    std::string big_sum = hfxgen_test::run({"cksum", "payload/big.bin"}, scratch.path()).out;
    // cksum prints the CRC, the size and the name separated by spaces; only the CRC is kept.
    big_sum = big_sum.substr(0, big_sum.find(' '));

    // The text form escapes \x01, tab and DEL as \x01, \t and \x7f but keeps é and U+2028 as
    // UTF-8; roles given as uninstall_pre and uninstall_post are reported as pre_uninstall and
    // post_uninstall; the empty file's cksum 4294967295 is what cksum gives for no input.
    EXPECT_EQ(without_version(described({"every"}), "built by    hfxgen ", "\n"),
              "every: HFX 5 for NAS_8.0 (PET4294967295_SET17_HFX5)\n"
              "  record      HFX_NAS_8.0_PET4294967295_SET17_HFX5\n"
              "  product     NAS-B\n"
              "  window      7.9 to 8.1\n"
              "  platform    arm64\n"
              "  services    -2, not a state the installer knows\n"
              "  internal    yes\n"
              "  kind        app, spec, vcenter, swladdin and sql\n"
              "  scripts     preprocess, postprocess, pre_uninstall, post_uninstall and "
              "install_failure\n"
              "  payload     raw\n"
              "  signature   not signed\n"
              "  built by    hfxgen @HFXGEN_VERSION@\n"
              "  files       11\n"
              // 2512906546 is what `printf '#!/bin/sh\nexit 0\n' | cksum` prints
              "    /scripts/preprocess_install_17.sh\n"
              "        17 bytes, cksum 2512906546, preprocess script\n"
              "    /scripts/install-17.sh\n"
              "        17 bytes, cksum 2512906546, postprocess script\n"
              "    /scripts/pre_proc_uninstall_17\n"
              "        17 bytes, cksum 2512906546, pre_uninstall script\n"
              "    /scripts/post_uninstall-17.pl\n"
              "        17 bytes, cksum 2512906546, post_uninstall script\n"
              "    /scripts/install_failure_17.sh\n"
              "        17 bytes, cksum 0, install_failure script\n"
              "    /lib/caf\xc3\xa9 \"q\" \\\\ \\x01\\t\xe2\x80\xa8.so\n"
              "        64513 bytes, cksum " +
                  big_sum +
                  ", plugin DODAV, version tag hw2, Java release 1.8, replaces cksum 7, "
                  "4294967295 and 0, required, optional, create, allow_identical, replace_symlink, "
                  "spec_install_sh, no_version_check, tag_in_master\n"
                  "    /opt/spec/spec.tar\n"
                  "        5 bytes, cksum 3006678623, plugin INSTSPEC\n"
                  "    /vc/lib.so\n"
                  "        4 bytes, cksum 4060212797, plugin swvcplugin\n"
                  "    /addin/lib.so\n"
                  "        4 bytes, cksum 4060212797, plugin TelvSWLAddIn\n"
                  "    /sql/lib.so\n"
                  "        4 bytes, cksum 4060212797, plugin SQL\n"
                  "    /e/empty\n"
                  "        0 bytes, cksum 4294967295, version tag x\\x7fy\n");

    // Checked as fragments, not whole, but each must match verbatim, including indentation, key
    // order and trailing commas.
    std::string json = described({"every", "--json"});
    const std::string fragments[] = {
        "  \"patch\": {\n"
        "    \"parent_ticket\": 4294967295,\n"
        "    \"service_ticket\": 17,\n"
        "    \"hfx\": 5,\n"
        "    \"record\": \"HFX_NAS_8.0_PET4294967295_SET17_HFX5\",\n"
        "    \"product\": \"NAS-B\",\n"
        "    \"target_version\": \"NAS_8.0\",\n"
        "    \"version_min\": \"7.9\",\n"
        "    \"version_max\": \"8.1\",\n"
        "    \"platform\": \"arm64\",\n"
        "    \"services_state\": -2,\n"
        "    \"internal\": true\n"
        "  },\n"
        "  \"kind\": {\n"
        "    \"app\": true,\n"
        "    \"spec\": true,\n"
        "    \"vcenter\": true,\n"
        "    \"swladdin\": true,\n"
        "    \"sql\": true,\n"
        "    \"cofferapp\": false\n"
        "  },\n"
        "  \"scripts\": {\n"
        "    \"preprocess\": true,\n"
        "    \"postprocess\": true,\n"
        "    \"pre_uninstall\": true,\n"
        "    \"post_uninstall\": true,\n"
        "    \"install_failure\": true\n"
        "  },\n",
        "    {\n"
        "      \"dir\": \"/scripts\",\n"
        "      \"name\": \"pre_proc_uninstall_17\",\n"
        "      \"size\": 17,\n"
        "      \"checksum\": 2512906546,\n"
        "      \"orig_checksums\": [],\n"
        "      \"role\": \"pre_uninstall\",\n",
        "      \"dir\": \"/lib\",\n"
        "      \"name\": \"caf\xc3\xa9 \\\"q\\\" \\\\ \\u0001\\t\\u2028.so\",\n"
        "      \"size\": 64513,\n"
        "      \"checksum\": " +
            big_sum +
            ",\n"
            "      \"orig_checksums\": [7, 4294967295, 0],\n"
            "      \"role\": \"none\",\n"
            "      \"plugin\": \"DODAV\",\n"
            "      \"version_tag\": \"hw2\",\n"
            "      \"java_release\": \"1.8\",\n"
            "      \"flags\": {\n"
            "        \"required\": true,\n"
            "        \"optional\": true,\n"
            "        \"create\": true,\n"
            "        \"allow_identical\": true,\n"
            "        \"replace_symlink\": true,\n"
            "        \"spec_install_sh\": true,\n"
            "        \"no_version_check\": true,\n"
            "        \"tag_in_master\": true\n"
            "      }\n"
            "    },\n",
        "      \"dir\": \"/e\",\n"
        "      \"name\": \"empty\",\n"
        "      \"size\": 0,\n"
        "      \"checksum\": 4294967295,\n"
        "      \"orig_checksums\": [],\n"
        "      \"role\": \"none\",\n"
        "      \"plugin\": null,\n"
        "      \"version_tag\": \"x\\u007fy\",\n"
        "      \"java_release\": null,\n",
    };
    for (const std::string &fragment : fragments)
        EXPECT_NE(json.find(fragment), std::string::npos) << fragment << "\nnot in\n" << json;

    // Bytes that are no UTF-8 can only come from an altered image: JSON
    // shows each as U+FFFD, the text form as a byte escape.
    replace_unique(scratch / "every", "caf\xc3\xa9 ", "caf\xff\xa9 ");
    EXPECT_NE(described({"every", "--json"}).find("\"name\": \"caf\\ufffd\\ufffd \\\"q\\\""),
              std::string::npos);
    EXPECT_NE(described({"every"}).find("\n    /lib/caf\\xff\\xa9 \"q\" \\\\"), std::string::npos);
}

// The size in each file's frame header; what the chunks hold is not
// decoded.
TEST_F(Inspect, CompressedImageReportsTheSizeInEachFrame)
{
    struct Payload {
        std::string name;
        std::string content;
    };
    const Payload payloads[] = {
        {"big", hfxgen_test::pattern_bytes(200000, 7)},  // a frame over several chunks
        {"small", "hello, world\n"},
        {"empty", ""},  // no chunks at all
    };
    // A patch table with every required key plus the compression keys; each payload below is added
    // with the default directory /stashwell/bin.
    std::string manifest = hfxgen_test::patch_table("compress = \"zstd\"\ncompress_level = 19\n");
    for (const Payload &payload : payloads) {
        hfxgen_test::write_file(scratch / payload.name, payload.content);
        manifest += hfxgen_test::file_table(payload.name);
    }
    build_here(manifest, "zstd");

    std::string json = described({"zstd", "--json"});
    // The compression object must give both the coding and the level the manifest asked for.
    EXPECT_NE(json.find("  \"compression\": {\n    \"coding\": \"zstd\",\n    \"level\": 19\n  },"),
              std::string::npos)
        << json;
    std::vector<std::string> sizes;
    // The marker `"size": ` is eight characters, so each value runs from at + 8 to the next comma;
    // `"size": 13,` gives "13", and sizes come in manifest order.
    for (size_t at = json.find("\"size\": "); at != std::string::npos;
         at = json.find("\"size\": ", at + 1))
        sizes.push_back(json.substr(at + 8, json.find(',', at) - at - 8));
    // 13 is the length of "hello, world\n"; the empty file, which has no chunks, still reports 0.
    EXPECT_EQ(sizes, (std::vector<std::string>{"200000", "13", "0"}));
    std::string text = described({"zstd"});
    EXPECT_NE(text.find("\n  payload     zstd, level 19\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n        200000 bytes, cksum "), std::string::npos) << text;
}

TEST_F(Inspect, SignedImageReportsItsKeyAndVerdict)
{
    struct Case {
        std::string verdict;
        std::string said;  // in the text form
        std::function<void(const fs::path &)> alter;
    };
    // One case per verdict; each alteration is applied to a fresh copy of the signed installer.
    const Case cases[] = {
        {"intact", "intact", [](const fs::path &) {}},
        {"appended", "bytes appended after signing",
         [](const fs::path &image) {
             // Appending one byte leaves every signed byte as it was.
             std::ofstream(image, std::ios::binary | std::ios::app) << "x";
         }},
        {"altered", "altered after signing",
         [](const fs::path &image) {
             hfxgen::Section text = hfxgen::ElfImage(image).section(".text");
             // Flips the lowest bit of the byte halfway through .text, changing signed contents
             // without changing the size.
             uint64_t at = text.offset + text.size / 2;
             std::string byte = hfxgen_test::read_file(image).substr(at, 1);
             poke(image, at, std::string(1, static_cast<char>(byte[0] ^ 0x01)));
         }},
        {"misplaced", "the signature slot is damaged",
         [](const fs::path &image) {
             uint64_t slot = section_offset(image, HFX_SIGNATURE_SECTION);
             // The slot records its own file offset; writing slot + 8 makes it point eight bytes
             // past where it lies, which inspect reports as a damaged slot.
             poke(image, slot + offsetof(signature_slot, slot_offset), little_endian(slot + 8, 8));
         }},
    };
    std::string key = public_key();
    // The key must start with "hfx-ed25519 " before it is searched for in the outputs.
    ASSERT_EQ(key.rfind("hfx-ed25519 ", 0), 0u) << key;
    for (const Case &c : cases) {
        fs::path image = copy_of("signed");
        c.alter(image);
        // The JSON signature object and the text line must both carry the same key and this case's
        // verdict.
        EXPECT_NE(described({"signed", "--json"})
                      .find("  \"signature\": {\n    \"signed\": true,\n    \"key\": \"" + key +
                            "\",\n    \"verdict\": \"" + c.verdict + "\"\n  },\n"),
                  std::string::npos)
            << c.verdict;
        EXPECT_NE(
            described({"signed"}).find("\n  signature   signed by " + key + ", " + c.said + "\n"),
            std::string::npos)
            << c.verdict;
    }
}

TEST_F(Inspect, OutputFollowsTheSchemaWhichRefusesOtherLayouts)
{
    copy_of("demo");
    copy_of("signed");
    hfxgen_test::write_file(scratch / "payload/tool", "tool\n");
    build_here(hfxgen_test::patch_table() +
                   hfxgen_test::file_table("payload/tool", "/bin",
                                           "plugin = \"JAVA_GUI\"\njava_release = \"1.8\"\n"
                                           "orig_checksums = [1, 2]\noptional = true\n"),
               "java");
    // Three real descriptions, unsigned, signed and a Java plugin file with orig_checksums and a
    // flag, all of which the schema must accept.
    std::vector<std::string> documents;
    for (const std::string image : {"demo", "signed", "java"}) {
        hfxgen_test::write_file(scratch / (image + ".json"), described({image, "--json"}));
        documents.push_back(image + ".json");
    }
    // Documents the schema must refuse: the demo's, changed.
    std::string demo = hfxgen_test::read_file(scratch / "demo.json");
    // Each change alone must make the schema refuse the document: an unknown format, an extra key,
    // a missing or negative field, a wrong type or enum, a value above 32 bits, a duplicate key, a
    // record that does not fit its fields.
    const std::pair<std::string, std::string> changes[] = {
        {"\"format\": \"hfxinstaller-inspect/1\"", "\"format\": \"hfxinstaller-inspect/2\""},
        {"\"format\": \"hfxinstaller-inspect/1\",",
         "\"format\": \"hfxinstaller-inspect/1\", \"x\": 1,"},
        {"\"hfx\": 7,", ""},
        {"\"hfx\": 7", "\"hfx\": -7"},
        {"\"size\": 77", "\"size\": \"77\""},
        {"\"role\": \"postprocess\"", "\"role\": \"post\""},
        {"\"coding\": \"raw\"", "\"coding\": \"gzip\""},
        {"\"signed\": false", "\"signed\": true"},
        {"\"orig_checksums\": [1135160682]", "\"orig_checksums\": [4294967296]"},
        {"\"cofferapp\": false", "\"cofferapp\": false, \"cofferapp\": false"},
        {"\"record\": \"HFX_Stashwell_8.1.0_PET51234_SET88001_HFX7\"", "\"record\": \"x\""},
    };
    for (size_t i = 0; i < std::size(changes); i++) {
        // Each change starts from the untouched demo and replaces only the first occurrence.
        std::string changed = demo;
        size_t at = changed.find(changes[i].first);
        ASSERT_NE(at, std::string::npos) << changes[i].first;
        changed.replace(at, changes[i].first.size(), changes[i].second);
        hfxgen_test::write_file(scratch / ("bad" + std::to_string(i) + ".json"), changed);
    }

    // The validator takes the schema first, then the documents, and prints one "valid" or
    // "invalid" line per document in that order.
    std::vector<std::string> check{"python3",
                                   (kSourceDir / "tests/hfxgen/validate_json.py").string(),
                                   (kSourceDir / "docs/inspect.schema.json").string()};
    std::string verdicts;
    for (const std::string &document : documents) {
        check.push_back(document);
        verdicts += "valid " + document + "\n";
    }
    for (size_t i = 0; i < std::size(changes); i++) {
        check.push_back("bad" + std::to_string(i) + ".json");
        verdicts += "invalid " + check.back() + "\n";
    }
    Result result = hfxgen_test::run(check, scratch.path());
    // Status 77 makes the test skip, with the validator's error output as the reason.
    if (result.status == 77)
        GTEST_SKIP() << result.err;
    // Status 1 is expected because some of the documents are invalid.
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, verdicts) << result.err;
}

TEST_F(Inspect, RefusesWhatIsNoInstallerItCanRead)
{
    const std::string demo = "\"demo\"";
    const std::string by = "; hfxgen " + kVersion;
    struct Case {
        std::string label;
        std::function<void(const fs::path &)> make;  // the file "demo", starting as the demo
        std::string message;  // after "hfxgen: error: "; @SIZE@ is the demo's size
    };
    // Builds an alteration that writes `value` as `width` little-endian bytes at `offset` in the
    // .hfx_index section; captured by value, so it outlives the call.
    auto index_field = [](size_t offset, uint64_t value, size_t width) {
        return [=](const fs::path &image) {
            poke(image, section_offset(image, HFX_INDEX_SECTION) + offset,
                 little_endian(value, width));
        };
    };
    // Each case starts from a copy of the demo, changes it one way, and must be refused with the
    // exact message.
    const Case cases[] = {
        {"text file",
         [](const fs::path &f) {
             hfxgen_test::write_file(f, "#!/bin/sh\n" + std::string(99, '#'));
         },
         demo + " is not an installer image: no ELF header"},
        {"empty file", [](const fs::path &f) { hfxgen_test::write_file(f, ""); },
         demo + " is not an installer image: no ELF header"},
        {"cut in its ELF header", [](const fs::path &f) { fs::resize_file(f, 63); },
         demo + " is not an installer image: it ends before offset 64"},
        {"directory",
         [](const fs::path &f) {
             fs::remove(f);
             fs::create_directory(f);
         },
         demo + " is not a regular file"},
        {"missing", [](const fs::path &f) { fs::remove(f); },
         "cannot open " + demo + ": No such file or directory"},
        {"dynamic executable",
         [](const fs::path &f) {
             fs::copy_file(HFXGEN_EXE, f, fs::copy_options::overwrite_existing);
         },
         demo + " is not an installer image: not a 64-bit x86-64 static executable"},
        {"truncated image", [](const fs::path &f) { fs::resize_file(f, fs::file_size(f) - 1); },
         demo + " is not an installer image: it ends before offset @SIZE@"},
        {"no index section",
         [](const fs::path &f) { replace_unique(f, ".hfx_index\0"s, ".hfx_indey\0"s); },
         demo + " is not an installer image: it has no .hfx_index section (built by another "
                "generator?)"},
        {"damaged mark", index_field(0, 'H', 1),
         demo + " has a damaged index: it does not begin with \"hfxinstaller-idx\""},
        {"newer layout", index_field(offsetof(image_index, layout), 4, 4),
         demo + " has an index of layout 4" + by + " reads layouts 1 to 3"},
        {"other entry size", index_field(offsetof(image_index, file_entry_size), 168, 4),
         demo + " has file table entries of 168 bytes" + by + " reads entries of 160 bytes"},
        {"unknown coding", index_field(offsetof(image_index, coding), 9, 4),
         demo + " stores its payload in coding 9, which hfxgen " + kVersion + " does not know"},
        {"raw payload said to be zstd", index_field(offsetof(image_index, coding), 1, 4),
         demo + " has a damaged file table (entry 1): its first chunk does not begin a zstd "
                "frame that gives its size"},
        {"file count out of the file", index_field(offsetof(image_index, file_count), 16, 8),
         demo + " has a damaged index: the file count lies outside the file"},
        {"product out of the file", index_field(offsetof(image_index, product), 16, 8),
         demo + " has a damaged index: the product lies outside the file"},
        // Lists that would make the reader go over the same records for ever
        // are refused before any is read.
        {"more chunks than the file holds",
         [](const fs::path &f) {
             // The first file entry's chunk count is set just above the file size over 16, so the
             // reader refuses it before going over any chunk records.
             poke(f, section_offset(f, ".hfx_table") + offsetof(fileDef, num_chunks),
                  little_endian(fs::file_size(f) / 16 + 1, 4));
         },
         demo + " has a damaged file table (entry 1): its files count more chunk records than "
                "the file can hold"},
    };
    for (const Case &c : cases) {
        fs::path image = copy_of("demo");
        // The size is taken before the alteration, since the truncation case reports the original
        // length.
        std::string size = std::to_string(fs::file_size(image));
        c.make(image);
        std::string message = c.message;
        if (size_t at = message.find("@SIZE@"); at != std::string::npos)
            message.replace(at, 6, size);
        // The text and JSON forms must refuse the same way: status 1, nothing on standard output,
        // and the same single error line.
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"demo"}, std::vector<std::string>{"demo", "--json"}}) {
            Result result = inspect(args);
            EXPECT_EQ(result.status, 1) << c.label;
            EXPECT_EQ(result.out, "") << c.label;
            EXPECT_EQ(result.err, "hfxgen: error: " + message + "\n") << c.label;
        }
        // remove_all also clears the directory case, which copy_file could not overwrite on the
        // next case.
        fs::remove_all(image);
    }
}

}  // namespace
