// `hfxgen build`: static installers linked with a stand-in core
// (data/dump_core.cc) that reports what the generated data holds.
#include <elf.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <sstream>

#include <zstd.h>

#include <gtest/gtest.h>

#include "hfxgen_test_support.h"

namespace
{

namespace fs = std::filesystem;
using hfxgen_test::file_table;
using hfxgen_test::patch_table;

using hfxgen_test::kIncludeDir;

class Build : public ::testing::Test
{
  protected:
    // The stand-in core is compiled once for all tests.
    static void SetUpTestSuite()
    {
        // Heap-allocated and reached through a static pointer, so the compiled core.o outlives
        // every test and is removed only in TearDownTestSuite. The object is compiled, not linked;
        // hfxgen links it into each installer through --core-lib.
        core_dir_ = new hfxgen_test::Scratch;
        hfxgen_test::Run cc =
            hfxgen_test::run({"c++", "-std=c++20", "-I" + kIncludeDir.string(), "-c",
                              fs::path(HFX_TEST_DATA_DIR) / "dump_core.cc", "-o", "core.o"},
                             core_dir_->path());
        ASSERT_EQ(cc.status, 0) << cc.err;
    }
    static void TearDownTestSuite() { delete core_dir_; }

    // Each build uses the suite's core.o and the shared include directory, and runs in this test's
    // scratch directory. env adds variables such as CXX or TMPDIR to hfxgen's environment; output
    // is the installer's file name.
    hfxgen_test::Run build(const std::string &output = "inst",
                           const std::map<std::string, std::string> &env = {})
    {
        return hfxgen_test::hfxgen({"build", "m.toml", "-o", output, "--core-lib",
                                    (*core_dir_ / "core.o").string(), "--include-dir",
                                    kIncludeDir.string()},
                                   scratch.path(), env);
    }

    // Runs the installer; its report on stdout, its files in scratch/dump.
    std::string dump(const std::string &installer = "inst")
    {
        // The installer gets an existing directory to write its files into. EXPECT rather than
        // ASSERT lets the report come back even when the status is wrong.
        fs::create_directories(scratch / "dump");
        hfxgen_test::Run result = hfxgen_test::run(
            {(scratch / installer).string(), (scratch / "dump").string()}, scratch.path());
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    }

    // Reads one file that the last dump() run left, such as "readme", "disclaimer" or "fileN" for
    // the Nth file entry.
    std::string dumped(const std::string &name)
    {
        return hfxgen_test::read_file(scratch / "dump" / name);
    }

    // A patch that sets every key; returns its readme text.
    std::string write_every_key_patch()
    {
        std::string tricky = "Say \"hi\" to C:\\dir, what?"
                             "?= \x01"
                             "1 caf\xc3\xa9\n\tend\n";
        hfxgen_test::write_file(scratch / "notes.txt", tricky);
        hfxgen_test::write_file(scratch / "payload/pre.sh", "#!/bin/sh\nexit 0\n");
        // 64513 bytes is one more than the 64512-byte chunks, so this file is stored as chunks
        // [64512,1]. 4294967295 in parent_ticket and orig_checksums is the largest 32-bit value,
        // and services_state is negative. The disclaimer's "%%" and "%s" come out as "100% for
        // NAS-B." in the dump.
        hfxgen_test::write_file(scratch / "payload/lib.so", hfxgen_test::pattern_bytes(64513, 1));
        hfxgen_test::write_file(scratch / "payload/empty", "");
        hfxgen_test::write_file(
            scratch / "m.toml",
            "[patch]\nproduct = \"NAS-B\"\ntarget_version = \"NAS_8.0\"\nversion_min = "
            "\"7.9\"\nversion_max = \"8.1\"\n"
            "parent_ticket = 4294967295\nservice_ticket = 17\nhfx = 5\nplatform = "
            "\"arm64\"\nservices_state = -2\n"
            "internal = true\nreadme_file = \"notes.txt\"\ndisclaimer = \"100%% for %s.\\n\"\n"
            "version_file = \"/v\"\nmaster_version_file = \"/mv\"\n" +
                file_table("payload/pre.sh", "/scripts",
                           "name = \"preprocess_install_17.sh\"\nrole = \"preprocess\"\n"
                           "checksum = 0\n") +
                file_table(
                    "payload/lib.so", "/lib",
                    "name = \"install_failure_17\"\norig_checksums = [7, 4294967295]\n"
                    "plugin = \"DODAV\"\nversion_tag = \"hw2\"\njava_release = "
                    "\"1.8\"\ntag_in_master = true\n"
                    "required = true\noptional = true\ncreate = true\nallow_identical = true\n"
                    "replace_symlink = true\nspec_install_sh = true\nno_version_check = true\n"
                    "role = \"install_failure\"\n") +
                file_table("payload/empty", "/e",
                           "name = \"post_uninstall-17\"\nrole = \"uninstall_post\"\n"));
        return tricky;
    }

    // nullptr until SetUpTestSuite runs; shared by every test of the suite.
    static hfxgen_test::Scratch *core_dir_;
    hfxgen_test::Scratch scratch;
};

hfxgen_test::Scratch *Build::core_dir_ = nullptr;

// True for an ELF executable that asks for no program interpreter.
bool is_static_executable(const fs::path &path)
{
    // Reads the whole image and parses it as a 64-bit ELF header. Anything shorter than the
    // header, or without the ELF magic, is not a static executable.
    std::string image = hfxgen_test::read_file(path);
    if (image.size() < sizeof(Elf64_Ehdr) || image.compare(0, SELFMAG, ELFMAG) != 0)
        return false;
    const auto *header = reinterpret_cast<const Elf64_Ehdr *>(image.data());
    // Any PT_INTERP or PT_DYNAMIC segment means the program needs a dynamic loader. A static PIE
    // has a PT_DYNAMIC segment and type ET_DYN, so it is rejected too.
    for (unsigned i = 0; i < header->e_phnum; i++) {
        const auto *segment = reinterpret_cast<const Elf64_Phdr *>(image.data() + header->e_phoff +
                                                                   i * header->e_phentsize);
        if (segment->p_type == PT_INTERP || segment->p_type == PT_DYNAMIC)
            return false;
    }
    return header->e_type == ET_EXEC;
}

TEST_F(Build, EveryKeyReachesTheInstaller)
{
    std::string tricky = write_every_key_patch();
    // The build must succeed with exactly one warning: file #2 alone sets create = true in /lib.
    hfxgen_test::Run result = build();
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err,
              "m.toml:35:1: warning: [[file]] #2 key \"create\": no other file of the patch "
              "replaces one in \"/lib\", so the product must already have that directory: the "
              "installer creates files, never directories (its system check refuses a missing "
              "one)\n");

    // cksum prints "CRC size name". Cutting at the first space keeps the CRC, which the report
    // must show for lib.so; pre.sh shows 0 because its manifest sets checksum = 0.
    std::string lib_checksum = hfxgen_test::run({"cksum", "payload/lib.so"}, scratch.path()).out;
    lib_checksum = lib_checksum.substr(0, lib_checksum.find(' '));
    // Every manifest value must arrive unchanged, including 4294967295, -2 and every flag set to
    // 1. The empty file keeps no chunks and reports checksum=4294967295.
    EXPECT_EQ(
        dump(),
        "product=NAS-B\nversion=NAS_8.0 min=7.9 max=8.1\ntickets=4294967295/17 hfx=5\n"
        "platform=arm64 services_state=-2 internal=1\nversion_file=/v master=/mv\nfiles=3\n"
        "file 0: /scripts/preprocess_install_17.sh checksum=0 orig=[] orig=null chunks=[17] tag= "
        "java=(null) "
        "plugin=(null) base=(null)\n"
        "  flags tag_in_master=0 required=0 optional=0 create=0 allow_identical=0 "
        "replace_symlink=0 spec_install_sh=0 no_version_check=0\n"
        "  roles pre=1 post=0 pre_uninstall=0 post_uninstall=0 failure=0 run=0000\n"
        "file 1: /lib/install_failure_17 checksum=" +
            lib_checksum +
            " orig=[7,4294967295] chunks=[64512,1] tag=hw2 java=1.8 plugin=DODAV base=(null)\n"
            "  flags tag_in_master=1 required=1 optional=1 create=1 allow_identical=1 "
            "replace_symlink=1 spec_install_sh=1 no_version_check=1\n"
            "  roles pre=0 post=0 pre_uninstall=0 post_uninstall=0 failure=1 run=0000\n"
            "file 2: /e/post_uninstall-17 checksum=4294967295 orig=[] orig=null chunks=[] "
            "chunks=null tag= "
            "java=(null) plugin=(null) base=(null)\n"
            "  flags tag_in_master=0 required=0 optional=0 create=0 allow_identical=0 "
            "replace_symlink=0 spec_install_sh=0 no_version_check=0\n"
            "  roles pre=0 post=0 pre_uninstall=0 post_uninstall=1 failure=0 run=0000\n"
            "index layout=3 coding=0 level=0 stored=null deltas=null\n");
    EXPECT_EQ(dumped("readme"), tricky);
    EXPECT_EQ(dumped("disclaimer"), "100% for NAS-B.\n");
    EXPECT_EQ(dumped("file0"), hfxgen_test::read_file(scratch / "payload/pre.sh"));
    EXPECT_EQ(dumped("file1"), hfxgen_test::read_file(scratch / "payload/lib.so"));
    EXPECT_EQ(dumped("file2"), "");
}

// The sources `generate` writes, compiled and linked by hand, give an
// installer that holds the same data as `build` writes into its image.
TEST_F(Build, GeneratedSourcesHoldWhatTheBuildWrites)
{
    // A delta needs an entry that is no script: one more, and its original.
    const std::string delta = "delta_originals = \"orig\"\n";
    // Four passes: no extra keys, zstd alone, delta alone, then both, so the generated sources are
    // compared in every index layout these keys select.
    for (const std::string &keys : {std::string(), std::string("compress = \"zstd\"\n"), delta,
                                    "compress = \"zstd\"\n" + delta}) {
        SCOPED_TRACE(keys);
        // Rewriting the manifest on each pass keeps the keys inserted on earlier passes from
        // piling up.
        write_every_key_patch();
        std::string manifest = hfxgen_test::read_file(scratch / "m.toml");
        // Inserted before the first [[file]] so the keys land in the [patch] table.
        manifest.insert(manifest.find("[[file]]"), keys);
        if (keys.find("delta") != std::string::npos) {
            // The delta's original lies under orig/bin/app, which mirrors the entry's dir "/bin"
            // and its file name. Different pattern seeds make the two 90000-byte files differ.
            hfxgen_test::write_file(scratch / "payload/app", hfxgen_test::pattern_bytes(90000, 2));
            hfxgen_test::write_file(scratch / "orig/bin/app", hfxgen_test::pattern_bytes(90000, 3));
            manifest += file_table("payload/app", "/bin");
        }
        hfxgen_test::write_file(scratch / "m.toml", manifest);
        ASSERT_EQ(build().status, 0);
        std::string built = dump();
        std::string built_readme = dumped("readme"), built_lib = dumped("file1");
        ASSERT_EQ(hfxgen_test::hfxgen({"generate", "m.toml", "-o", "gen"}, scratch.path()).status,
                  0);
        // The hand-made installer is linked statically from every generated .cc file plus the same
        // core.o, just as build links it.
        std::vector<std::string> link = {"c++",     "-std=c++20", "-I" + kIncludeDir.string(),
                                         "-static", "-o",         "compiled"};
        for (const auto &entry : fs::directory_iterator(scratch / "gen"))
            if (entry.path().extension() == ".cc")
                link.push_back(entry.path().string());
        link.push_back((*core_dir_ / "core.o").string());
        hfxgen_test::Run linked = hfxgen_test::run(link, scratch.path());
        ASSERT_EQ(linked.status, 0) << linked.err;
        // Clears the build installer's output first, so stale files cannot satisfy the comparisons
        // that follow.
        fs::remove_all(scratch / "dump");
        EXPECT_EQ(dump("compiled"), built);
        EXPECT_EQ(dumped("readme"), built_readme);
        // EXPECT_TRUE on == keeps a failure from printing the 64513 bytes.
        EXPECT_TRUE(dumped("file1") == built_lib);
        // Removing gen and dump lets the next pass start from a clean tree; stale .cc files would
        // otherwise be linked again.
        fs::remove_all(scratch / "gen");
        fs::remove_all(scratch / "dump");
    }
}

// A source that grows or shrinks after it was measured is refused: the
// table never describes other bytes than the image holds.  The compiler
// wrapper changes it while the core links, once hfxgen has measured the
// manifest: the manifest's warning on hfxgen's error stream (its warnings
// go out once the manifest is read) is the handshake.
TEST_F(Build, ASourceThatChangesDuringTheBuildIsRefused)
{
    // Two changes made to the source between measuring and copying: appending makes it grow, and
    // ": >" truncates it to nothing.
    for (const char *change : {"printf more >>", ": >"}) {
        SCOPED_TRACE(change);
        hfxgen_test::write_file(scratch / "payload/moving.bin", "original bytes\n");
        // create = true in /new, where no file is replaced, makes hfxgen print the warning that
        // the wrapper waits for.
        hfxgen_test::write_file(scratch / "m.toml",
                                patch_table() +
                                    file_table("payload/moving.bin", "/new", "create = true\n"));
        // The wrapper polls its parent's standard error every 10 ms until "warning:" appears, and
        // gives up with status 1 after 30000 tries, about 300 s. It then changes the source and
        // runs the real c++ with the same arguments.
        hfxgen_test::write_file(scratch / "slow-c++",
                                std::string("#!/bin/sh\n"
                                            "i=0\n"
                                            "until grep -q 'warning:' /proc/$PPID/fd/2; do\n"
                                            "    i=$((i + 1)); [ $i -lt 30000 ] || exit 1\n"
                                            "    sleep 0.01\n"
                                            "done\n") +
                                    change + " '" + (scratch / "payload/moving.bin").string() +
                                    "'\nexec c++ \"$@\"\n");
        fs::permissions(scratch / "slow-c++", fs::perms::owner_all);
        hfxgen_test::Run result = build("inst", {{"CXX", (scratch / "slow-c++").string()}});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(R"(11:1: error: [[file]] #1 key "source": "payload/moving.bin" )"
                                  "changed while hfxgen was reading it\n"),
                  std::string::npos)
            << result.err;
        EXPECT_FALSE(fs::exists(scratch / "inst"));
    }
}

// Of the data hfxgen writes, only the file table (its run fields) is
// writable at run time; the metadata, chunk records, strings and payload
// are read-only, as the compiler would have placed them.
TEST_F(Build, OnlyTheFileTableIsWritable)
{
    hfxgen_test::write_file(scratch / "bin/tool", "tool\n");
    hfxgen_test::write_file(scratch / "m.toml",
                            patch_table() + file_table("bin/tool", "/stashwell/bin"));
    ASSERT_EQ(build().status, 0);
    // Finds each .hfx_ section's name through the section-name string table. It then looks for the
    // PT_LOAD segment whose address range contains the section, and records whether that segment
    // has PF_W.
    std::string image = hfxgen_test::read_file(scratch / "inst");
    const auto *header = reinterpret_cast<const Elf64_Ehdr *>(image.data());
    auto section = [&](unsigned i) {
        return reinterpret_cast<const Elf64_Shdr *>(image.data() + header->e_shoff +
                                                    i * header->e_shentsize);
    };
    const char *names = image.data() + section(header->e_shstrndx)->sh_offset;
    std::map<std::string, bool> writable;
    for (unsigned i = 0; i < header->e_shnum; i++) {
        std::string name = names + section(i)->sh_name;
        // .hfx_signature is left out of the comparison.
        if (name.rfind(".hfx_", 0) != 0 || name == ".hfx_signature")
            continue;
        for (unsigned j = 0; j < header->e_phnum; j++) {
            const auto *segment = reinterpret_cast<const Elf64_Phdr *>(
                image.data() + header->e_phoff + j * header->e_phentsize);
            if (segment->p_type == PT_LOAD && section(i)->sh_addr >= segment->p_vaddr &&
                section(i)->sh_addr < segment->p_vaddr + segment->p_memsz)
                writable[name] = segment->p_flags & PF_W;
        }
    }
    std::map<std::string, bool> expected = {{".hfx_table", true},
                                            {".hfx_index", false},
                                            {".hfx_const", false},
                                            {".hfx_payload", false}};
    EXPECT_EQ(writable, expected);
}

TEST_F(Build, DefaultsReachTheInstaller)
{
    hfxgen_test::write_file(scratch / "bin/tool", "tool\n");
    hfxgen_test::write_file(scratch / "m.toml",
                            patch_table() + file_table("bin/tool", "/stashwell/bin"));
    ASSERT_EQ(build().status, 0);
    // With no optional keys, min and max fall back to target_version, the counters and flags are
    // 0, and the index reports layout 3 with no compression.
    EXPECT_EQ(dump(), "product=COF-A\nversion=Stashwell_7.2.1 min=Stashwell_7.2.1 "
                      "max=Stashwell_7.2.1\ntickets=1001/2002 hfx=3\n"
                      "platform=linux-x86_64 services_state=0 internal=0\n"
                      "version_file=/stashwell/bin/version master=/stashwell/version\nfiles=1\n"
                      // 2231948631 is what `printf 'tool\n' | cksum` prints
                      "file 0: /stashwell/bin/tool checksum=2231948631 orig=[] orig=null "
                      "chunks=[5] tag= java=(null) plugin=(null) base=(null)\n"
                      "  flags tag_in_master=0 required=0 optional=0 create=0 allow_identical=0 "
                      "replace_symlink=0 spec_install_sh=0 no_version_check=0\n"
                      "  roles pre=0 post=0 pre_uninstall=0 post_uninstall=0 failure=0 run=0000\n"
                      "index layout=3 coding=0 level=0 stored=null deltas=null\n");
    EXPECT_EQ(dumped("readme"), "Fixes things.\n");
    std::string disclaimer = dumped("disclaimer");
    // rfind with position 0 tests that the disclaimer starts with this heading.
    EXPECT_EQ(disclaimer.rfind("\nDISCLAIMER:\n-----------\n", 0), 0u) << disclaimer;
    EXPECT_NE(disclaimer.find(" the COF-A software"), std::string::npos) << disclaimer;
}

TEST_F(Build, ChunkBytesArrive64ByteAlignedInOrder)
{
    // Sizes around the 64512-byte chunk size, traced to chunk lists: 1 gives [1], 64512 gives
    // [64512], 64513 gives [64512,1], and 129024 gives [64512,64512].
    const size_t sizes[] = {1, 64512, 64513, 2 * 64512};
    const std::string expected_chunks[] = {"[1]", "[64512]", "[64512,1]", "[64512,64512]"};
    std::string manifest = patch_table();
    for (size_t i = 0; i < std::size(sizes); i++) {
        std::string name = "payload/f" + std::to_string(i);
        hfxgen_test::write_file(
            scratch / name, hfxgen_test::pattern_bytes(sizes[i], static_cast<unsigned>(i + 10)));
        manifest += file_table(name);
    }
    hfxgen_test::write_file(scratch / "m.toml", manifest);
    ASSERT_EQ(build().status, 0);
    std::string report = dump();
    // The report must not contain "unaligned" anywhere.
    EXPECT_EQ(report.find("unaligned"), std::string::npos) << report;
    for (size_t i = 0; i < std::size(sizes); i++) {
        EXPECT_NE(report.find("/f" + std::to_string(i) + " checksum="), std::string::npos);
        EXPECT_NE(report.find("chunks=" + expected_chunks[i] + " "), std::string::npos)
            << expected_chunks[i];
        EXPECT_EQ(dumped("file" + std::to_string(i)),
                  hfxgen_test::read_file(scratch / ("payload/f" + std::to_string(i))));
    }
}

// A compressed image's chunks hold one frame per file that records the
// content's size and decodes, within the window installers accept, to the
// file's bytes; an empty file has no chunks; the build is reproducible.
TEST_F(Build, CompressedFilesAreOneBoundedFrameEach)
{
    // The largest level on the largest file: the window the decoder below
    // allows no more than is then the one the generator must keep to.
    const size_t sizes[] = {0, 100, 3 * 64512 + 5, 9u << 20};
    std::string manifest = patch_table("compress = \"zstd\"\ncompress_level = 19\n");
    for (size_t i = 0; i < std::size(sizes); i++) {
        std::string name = "payload/f" + std::to_string(i);
        // Half repetitive, so that the frames are smaller than the files.
        std::string bytes = hfxgen_test::pattern_bytes(sizes[i] / 2, static_cast<unsigned>(i));
        bytes += std::string(sizes[i] - bytes.size(), 'z');
        hfxgen_test::write_file(scratch / name, bytes);
        manifest += file_table(name);
    }
    hfxgen_test::write_file(scratch / "m.toml", manifest);
    // Two builds from the same inputs must give byte-identical images.
    ASSERT_EQ(build("one").status, 0);
    ASSERT_EQ(build("two").status, 0);
    EXPECT_TRUE(hfxgen_test::read_file(scratch / "one") == hfxgen_test::read_file(scratch / "two"));
    std::string report = dump("one");
    EXPECT_NE(report.find("/f0 checksum=4294967295 orig=[] orig=null chunks=[] "),
              std::string::npos)
        << report;
    ZSTD_DCtx *decoder = ZSTD_createDCtx();
    // Caps the decoder at a window of 2^23 bytes (8 MiB), below the 9 MiB file. A frame that needs
    // a larger window makes ZSTD_decompressDCtx return an error.
    ZSTD_DCtx_setParameter(decoder, ZSTD_d_windowLogMax, 23);
    // Starts at 1: the empty file has no frame, and its empty chunk list was checked in the report
    // above.
    for (size_t i = 1; i < std::size(sizes); i++) {
        SCOPED_TRACE(sizes[i]);
        std::string frame = dumped("file" + std::to_string(i));
        std::string content = hfxgen_test::read_file(scratch / ("payload/f" + std::to_string(i)));
        EXPECT_LT(frame.size(), content.size());
        // The frame header must record the content size; the exact-size buffer then receives the
        // decoded bytes.
        EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), content.size());
        std::string decoded(content.size(), '\0');
        size_t got = ZSTD_decompressDCtx(decoder, decoded.data(), decoded.size(), frame.data(),
                                         frame.size());
        ASSERT_FALSE(ZSTD_isError(got)) << ZSTD_getErrorName(got);
        EXPECT_TRUE(decoded == content);
    }
    ZSTD_freeDCtx(decoder);
}

TEST_F(Build, InstallerIsStaticExecutableAndReproducible)
{
    // The directory name holds a quote, a space and a backslash. In the manifest the C++ literal
    // becomes we\"ird \\dir, which a TOML basic string reads back as we"ird \dir. 70000 bytes fill
    // two chunks.
    hfxgen_test::write_file(scratch / "we\"ird \\dir/a.bin", hfxgen_test::pattern_bytes(70000, 3));
    hfxgen_test::write_file(scratch / "m.toml",
                            patch_table() + file_table("we\\\"ird \\\\dir/a.bin"));
    ASSERT_EQ(build("one").status, 0);
    ASSERT_EQ(build("two").status, 0);
    EXPECT_TRUE(is_static_executable(scratch / "one"));
    // The installer must be mode 0755.
    EXPECT_EQ((fs::status(scratch / "one").permissions() & fs::perms::all),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
    EXPECT_TRUE(hfxgen_test::read_file(scratch / "one") == hfxgen_test::read_file(scratch / "two"));
    dump("one");
    EXPECT_EQ(dumped("file0"), hfxgen_test::read_file(scratch / "we\"ird \\dir/a.bin"));
}

TEST_F(Build, EmptyFileTableLinks)
{
    // patch_table() with no [[file]] table: linking must still succeed, and the report must show
    // files=0.
    hfxgen_test::write_file(scratch / "m.toml", patch_table());
    ASSERT_EQ(build().status, 0);
    EXPECT_NE(dump().find("files=0\n"), std::string::npos);
}

TEST_F(Build, CompilerFailureLeavesNoOutputAndNoTemporaryFiles)
{
    hfxgen_test::write_file(scratch / "m.toml", patch_table());
    fs::create_directories(scratch / "tmp");
    // CXX=false makes every compiler run fail with status 1. TMPDIR points to a directory that the
    // test can check is empty afterwards.
    hfxgen_test::Run result =
        build("inst", {{"CXX", "false"}, {"TMPDIR", (scratch / "tmp").string()}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.rfind("hfxgen: error: false -std=c++20 -O0 -I", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(" anchor.cc "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(" -lsodium -pthread failed (exit status 1)\n"), std::string::npos)
        << result.err;
    EXPECT_TRUE(fs::is_empty(scratch / "tmp"));
    EXPECT_EQ(hfxgen_test::tree(scratch.path()).size(), 1u);  // still only the manifest
}

TEST_F(Build, MissingCoreLibraryIsNamed)
{
    hfxgen_test::write_file(scratch / "m.toml", patch_table());
    // Calls hfxgen directly instead of through build(), which always passes the suite's core.o.
    hfxgen_test::Run result =
        hfxgen_test::hfxgen({"build", "m.toml", "-o", "inst", "--core-lib", "/nonexistent/libx.a",
                             "--include-dir", kIncludeDir.string()},
                            scratch.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "hfxgen: error: core library \"/nonexistent/libx.a\" not found (see --core-lib)\n");
    EXPECT_FALSE(fs::exists(scratch / "inst"));
}

}  // namespace

// A build stopped by a signal at any moment leaves no scratch files and no
// partial installer: either nothing of it remains, or the whole installer
// was in place before the signal came (hfxgen still ends as the signal).
TEST_F(Build, InterruptedBuildLeavesNothingBehind)
{
    // A 48 MiB source stretches the build out, so the four delays below land at different stages.
    // The uninterrupted build "whole" is the only content a surviving "inst" may have.
    hfxgen_test::write_file(scratch / "m.toml",
                            patch_table() + "[[file]]\nsource = \"big.bin\"\ndir = \"/d\"\n");
    hfxgen_test::write_file(scratch / "big.bin", std::string(48 << 20, 'x'));
    ASSERT_EQ(build("whole").status, 0);
    const std::string whole = hfxgen_test::read_file(scratch / "whole");
    fs::create_directories(scratch / "tmp");
    for (int delay_ms : {20, 60, 150, 400}) {
        SCOPED_TRACE(delay_ms);
        // The child sets TMPDIR and its directory only for itself, then execs hfxgen. The statuses
        // 126 and 127 mark a failed chdir or exec.
        pid_t pid = fork();
        if (pid == 0) {
            setenv("TMPDIR", (scratch / "tmp").c_str(), 1);
            if (chdir(scratch.path().c_str()) != 0)
                _exit(126);
            execl(HFXGEN_EXE, HFXGEN_EXE, "build", "m.toml", "-o", "inst", "--core-lib",
                  (*core_dir_ / "core.o").c_str(), "--include-dir", kIncludeDir.c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        usleep(delay_ms * 1000);
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        EXPECT_TRUE(finished || (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)) << status;
        // A build that finished, or one whose installer was already in place, must hold exactly
        // the reference bytes.
        if (finished || fs::exists(scratch / "inst")) {
            EXPECT_TRUE(hfxgen_test::read_file(scratch / "inst") == whole);
        }
        EXPECT_TRUE(fs::is_empty(scratch / "tmp"));
        // Removing the installer before the next delay keeps one run's result from being taken for
        // the next.
        fs::remove(scratch / "inst");
        for (const auto &entry : fs::directory_iterator(scratch.path()))
            EXPECT_EQ(entry.path().filename().string().find("inst.hfxgen-"), std::string::npos);
    }
}

// A stub is linked once for a core and toolchain: a second build takes the
// kept one and gives the same installer; another core links again; a
// cache directory others may write to is never used.
TEST_F(Build, TheStubIsLinkedOncePerCore)
{
    hfxgen_test::write_file(scratch / "payload/tool", "tool\n");
    hfxgen_test::write_file(scratch / "m.toml", patch_table() + file_table("payload/tool"));
    // The wrapper appends each invocation's arguments to the file "links", then runs the real c++.
    hfxgen_test::write_file(scratch / "counting-c++", "#!/bin/sh\necho \"$@\" >>'" +
                                                          (scratch / "links").string() +
                                                          "'\nexec c++ \"$@\"\n");
    fs::permissions(scratch / "counting-c++", fs::perms::owner_all);
    auto links = [&] {  // the compiler runs that were no lookup (-print-search-dirs)
        std::istringstream log(hfxgen_test::read_file(scratch / "links"));
        int count = 0;
        for (std::string line; std::getline(log, line);)
            count += line.find("-print-search-dirs") == std::string::npos;
        return count;
    };
    // A cache directory inside scratch keeps the count free of stubs cached by other runs.
    std::map<std::string, std::string> env = {{"CXX", (scratch / "counting-c++").string()},
                                              {"HFXGEN_CACHE_DIR", (scratch / "cache").string()}};
    ASSERT_EQ(build("first", env).status, 0);
    ASSERT_EQ(build("second", env).status, 0);
    // One link across two builds means the second build ran the compiler only for lookups, and its
    // installer must match the first byte for byte.
    EXPECT_EQ(links(), 1);
    EXPECT_EQ(hfxgen_test::read_file(scratch / "first"),
              hfxgen_test::read_file(scratch / "second"));

    // Another core: the same object with debug information.
    hfxgen_test::Run cc = hfxgen_test::run({"c++", "-std=c++20", "-g", "-I" + kIncludeDir.string(),
                                            "-c", fs::path(HFX_TEST_DATA_DIR) / "dump_core.cc",
                                            "-o", (scratch / "core-g.o").string()},
                                           scratch.path());
    ASSERT_EQ(cc.status, 0) << cc.err;
    hfxgen_test::Run other = hfxgen_test::hfxgen({"build", "m.toml", "-o", "third", "--core-lib",
                                                  (scratch / "core-g.o").string(), "--include-dir",
                                                  kIncludeDir.string()},
                                                 scratch.path(), env);
    ASSERT_EQ(other.status, 0) << other.err;
    // The object built with -g differs from core.o, so the third build links again.
    EXPECT_EQ(links(), 2);

    // Mode 0777 lets everyone write to the cache. The fourth build must then link anew (count 3)
    // and still give the same installer as the first.
    fs::permissions(scratch / "cache", fs::perms::all);
    ASSERT_EQ(build("fourth", env).status, 0);
    EXPECT_EQ(links(), 3);
    EXPECT_EQ(hfxgen_test::read_file(scratch / "first"),
              hfxgen_test::read_file(scratch / "fourth"));
}
