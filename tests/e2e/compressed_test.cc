// A compressed installer against a plain one of the same files: files whose
// stored frames span many chunks, a file that compresses to almost nothing
// and an empty one come out byte for byte, with the same readme, messages
// and status.
#include <gtest/gtest.h>

#include "elf_probe.h"
#include "harness.h"
#include "patches.h"
#include "payload/image.h"

using namespace e2e;

namespace
{

// Bytes no compressor can shrink, the same in every run.
Patch mixed_patch(const std::string &compression)
{
    std::string manifest = patch_header("SW", compression);
    std::map<std::string, std::string> files;
    const std::pair<const char *, std::string> contents[] = {
        {"noise.bin", noise(300000, 7)},
        {"zeros.bin", std::string(9u << 20, '\0')},  // decoded as a stream: over 8 MiB
        {"empty.bin", ""},
        {"tiny.txt", "tiny\n"},
        {"more-noise.bin", noise(64512 * 2 + 1, 9)},
    };
    for (const auto &[name, content] : contents) {
        manifest += "\n[[file]]\nsource = \"payload/" + std::string(name) +
                    "\"\ndir = \"/stashwell/lib\"\n";
        files["payload/" + std::string(name)] = content;
    }
    return {manifest, files};
}

}  // namespace

TEST(Compressed, EveryFileComesOutAsThePlainBuildGivesIt)
{
    E2E_REQUIRE_HOSTS();
    Patch plain = mixed_patch("compress = \"none\"");
    Patch packed = mixed_patch("compress = \"zstd\"\ncompress_level = 19");
    FakeHost plain_host;
    FakeHost packed_host;
    plain_host.add_installer(build_installer(plain));
    packed_host.add_installer(build_installer(packed));
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-readme"}, {"-extractonly", "/tmp"}}) {
        SCOPED_TRACE(args[0]);
        RunResult want = plain_host.run(args);
        RunResult got = packed_host.run(args);
        EXPECT_EQ(want.status, 0);
        EXPECT_EQ(got.status, want.status);
        EXPECT_EQ(got.out, want.out);
        EXPECT_EQ(got.err, want.err);
    }
    EXPECT_EQ(packed_host.tree("/tmp"), plain_host.tree("/tmp"));
    for (const auto &[source, content] : packed.files) {
        std::string name = source.substr(source.find('/') + 1);
        EXPECT_TRUE(packed_host.read("/tmp/stashwell/lib/" + name) == content) << name;
    }
}

// Start-up knows a compressed file by the checksum of its stored frame. A
// changed frame is decoded to report what it gives, as a plain image's
// damage is reported; a damaged record of those checksums, the frames
// whole, costs only the decoding.
TEST(Compressed, ADamagedFrameIsReportedADamagedRecordIsNot)
{
    E2E_REQUIRE_HOSTS();
    if (packed_signed_builds())
        GTEST_SKIP() << "a signed image refuses any change: the signature test covers it";
    std::string content = noise(300000, 11);
    Patch patch = {patch_header("SW", "compress = \"zstd\"") +
                       "\n[[file]]\nsource = \"payload/noise.bin\"\ndir = \"/stashwell/lib\"\n",
                   {{"payload/noise.bin", content}}};
    std::string image = read_file(build_installer(patch));

    std::string damaged_frame = image;
    damaged_frame[section(image, ".hfx_payload").sh_offset + 1000] ^= 0x10;
    FakeHost frame_host;
    frame_host.write("/hfxinstaller", damaged_frame, 0755);
    RunResult run = frame_host.run({"-extractonly", "/tmp"});
    EXPECT_EQ(run.status, 1);
    const std::string begins = "\nChecksum for file noise.bin is incorrect.\nExpected ";
    EXPECT_EQ(run.err.substr(0, begins.size()), begins);
    EXPECT_FALSE(frame_host.exists("/tmp/stashwell"));

    std::string damaged_record = image;
    uint64_t index = section(image, ".hfx_index").sh_offset;
    uint64_t record = at<uint64_t>(image, index + offsetof(image_index, stored_checksums));
    ASSERT_NE(record, 0u);
    uint64_t first = address_offset(image, record);
    ASSERT_NE(at<uint32_t>(image, first), 0u);  // the frame's checksum, which start-up trusts
    damaged_record[first] ^= 0x10;
    FakeHost record_host;
    record_host.write("/hfxinstaller", damaged_record, 0755);
    run = record_host.run({"-extractonly", "/tmp"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(record_host.read("/tmp/stashwell/lib/noise.bin") == content);
}
