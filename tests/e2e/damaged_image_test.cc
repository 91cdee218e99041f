// Installers as a partial download or a hostile sender hands them over: cut
// short anywhere, or carrying a frame made to decode for ever.  Every such
// run ends with status 1 and one clear message, in every mode, never by a
// signal, and changes nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "elf_probe.h"
#include "harness.h"
#include "patches.h"
#include "payload/content.h"
#include "payload/image.h"

using namespace e2e;

namespace
{

const char k_contact[] = "Contact your support representative for assistance.\n";

// How an image is built for these tests, whatever the suite's variant.
struct Build {
    const char *label;
    const char *compress;
    bool is_signed;
};

const Build k_builds[] = {
    {"raw", "none", false},
    {"compressed", "zstd", false},
    {"signed", "zstd", true},
};

// The demo patch, after `first_files` (tables of files given in `more`).
std::string build_image(const Build &build, const std::string &first_files = "",
                        const std::map<std::string, std::string> &more = {})
{
    Patch patch =
        demo_patch(patch_header("SW", std::string("compress = \"") + build.compress + "\""),
                   first_files + demo_files());
    patch.files.insert(more.begin(), more.end());
    // Naming the build's own options keeps the suite's variant out of it.
    std::vector<std::string> args = {"-j", "2"};
    if (build.is_signed)
        args = {"--sign", test_key("e2e") + ".key"};
    return read_file(build_installer(patch, args));
}

// Where the file-backed part of the last loaded segment ends: the size
// below which the kernel would map pages the file lacks.
uint64_t loaded_end(const std::string &image)
{
    auto header = at<Elf64_Ehdr>(image, 0);
    uint64_t end = 0;
    for (unsigned i = 0; i < header.e_phnum; i++) {
        auto segment = at<Elf64_Phdr>(image, header.e_phoff + i * sizeof(Elf64_Phdr));
        if (segment.p_type == PT_LOAD)
            end = std::max<uint64_t>(end, segment.p_offset + segment.p_filesz);
    }
    return end;
}

struct Cut {
    const char *where;
    uint64_t offset;
};

std::vector<Cut> cut_points(const std::string &image, bool is_signed)
{
    auto inside = [&](const char *name, double fraction) {
        Elf64_Shdr found = section(image, name);
        return found.sh_offset +
               static_cast<uint64_t>(static_cast<double>(found.sh_size) * fraction);
    };
    std::vector<Cut> cuts = {
        {"the entry check's own page", inside(".hfx_entry", 1.0) + 16},
        {"code", inside(".text", 0.5)},
        {"read-only data", inside(".rodata", 0.3)},
        {"writable data", inside(".data", 0.5)},
        {"file table", inside(".hfx_table", 0.5)},
        {"index", inside(".hfx_index", 0.5)},
        {"constants", inside(".hfx_const", 0.5)},
        {"payload start", inside(".hfx_payload", 0.0) + 1},
        {"payload end", loaded_end(image) - 1},
    };
    if (is_signed)
        cuts.push_back({"signature slot", inside(".hfx_signature", 0.5)});
    return cuts;
}

std::string shorter_than_image(uint64_t have, uint64_t need)
{
    return "\nThe installer file is shorter than its image: it is incomplete (" +
           std::to_string(have) + " of " + std::to_string(need) + " bytes).\n" + k_contact;
}

}  // namespace

// Cut anywhere in what the kernel maps, the installer says so before any
// page it lacks is touched.
TEST(DamagedImage, ACutImageIsRefusedInEveryModeNeverBySignal)
{
    E2E_REQUIRE_HOSTS();
    for (const Build &build : k_builds) {
        std::string image = build_image(build);
        for (const Cut &cut : cut_points(image, build.is_signed)) {
            SCOPED_TRACE(std::string(build.label) + " image cut in its " + cut.where + " at " +
                         std::to_string(cut.offset));
            FakeHost host;
            host.write("/hfxinstaller", image.substr(0, cut.offset), 0755);
            for (const std::vector<std::string> &args :
                 {std::vector<std::string>{"-help"}, {"-extractonly", "/tmp"}, {"-force"}}) {
                RunResult run = host.run(args);
                EXPECT_EQ(run.status, 1) << args[0];
                EXPECT_EQ(run.out, "");
                EXPECT_EQ(run.err, shorter_than_image(cut.offset, loaded_end(image)));
            }
            EXPECT_EQ(host.tree("/tmp"), "d 1777 0 /tmp\n");
            EXPECT_EQ(host.tree("/usr/zelvo"), "d 0755 0 /usr/zelvo\n");
        }
    }
}

// Cut in its headers the file is no program at all: the system refuses to
// start it (the harness's status 126, as a shell's), and never by a signal.
// Cut after everything mapped, a signed image knows its length; an unsigned
// one lacks only what no run reads.
TEST(DamagedImage, CutsOutsideTheMappedImage)
{
    E2E_REQUIRE_HOSTS();
    for (const Build &build : k_builds) {
        SCOPED_TRACE(build.label);
        std::string image = build_image(build);
        FakeHost host;
        host.write("/hfxinstaller", image.substr(0, 40), 0755);
        RunResult headers = host.run({"-help"}, {.may_not_start = true});
        EXPECT_EQ(headers.status, 126);

        host.write("/hfxinstaller", image.substr(0, image.size() - 64), 0755);
        RunResult tail = host.run({"-help"});
        if (build.is_signed) {
            EXPECT_EQ(tail.status, 1);
            EXPECT_EQ(tail.err, std::string("\nThe installer file is shorter than the image that "
                                            "was signed: it is incomplete.\n") +
                                    k_contact);
        } else {
            EXPECT_EQ(tail.status, 0) << tail.err;
            EXPECT_EQ(tail.out, expected("usage.txt"));
        }
    }
}

namespace
{

// The extent of the zstd frame at `offset`: its header and blocks, and its
// checksum when it has one.
uint64_t frame_length(const std::string &image, uint64_t offset)
{
    auto byte = [&](uint64_t at_offset) { return static_cast<unsigned char>(image[at_offset]); };
    unsigned descriptor = byte(offset + 4);
    unsigned single_segment = descriptor >> 5 & 1;
    const unsigned size_bytes[] = {single_segment, 2, 4, 8};
    uint64_t at_block = offset + 5 + (single_segment ? 0 : 1) +
                        (descriptor & 3 ? 1u << ((descriptor & 3) - 1) : 0) +
                        size_bytes[descriptor >> 6];
    for (;;) {
        uint32_t header = byte(at_block) | byte(at_block + 1) << 8 | byte(at_block + 2) << 16;
        uint32_t type = header >> 1 & 3, size = header >> 3;
        at_block += 3 + (type == 1 ? 1 : size);
        if (header & 1)
            break;
    }
    return at_block + (descriptor >> 2 & 1 ? 4 : 0) - offset;
}

// A frame of exactly `length` bytes made of run-length blocks of 128 KiB
// each: a few bytes decode to 32,768 times as many.  `content_size` is what
// its header claims (none when 0).
std::string bomb_frame(uint64_t length, uint64_t content_size)
{
    std::string frame = "\x28\xb5\x2f\xfd";
    if (content_size) {
        frame += '\xc0';  // an 8-byte content size after a window descriptor
        frame += '\x38';  // a 128 KiB window
        for (int i = 0; i < 8; i++)
            frame += static_cast<char>(content_size >> (8 * i));
    } else {
        frame += '\x00';
        frame += '\x38';
    }
    auto block = [&](uint32_t type, uint32_t size, bool last) {
        uint32_t header = size << 3 | type << 1 | (last ? 1 : 0);
        frame += static_cast<char>(header);
        frame += static_cast<char>(header >> 8);
        frame += static_cast<char>(header >> 16);
    };
    uint64_t room = length - frame.size() - 3;  // the last, raw block's header
    for (uint64_t i = 0; i < room / 4; i++) {
        block(1, 128 * 1024, false);
        frame += 'x';
    }
    block(0, static_cast<uint32_t>(room % 4), true);
    frame.append(room % 4, 'x');
    return frame;
}

// The image with its first file's frame replaced in place by `frame`, and
// the record of that frame's checksum made to match, as a sender who means
// harm would make it.
std::string with_frame(const std::string &image, const std::string &frame)
{
    std::string crafted = image;
    uint64_t payload = section(image, ".hfx_payload").sh_offset;
    crafted.replace(payload, frame.size(), frame);
    uint64_t index = section(image, ".hfx_index").sh_offset;
    uint64_t record = at<uint64_t>(image, index + offsetof(image_index, stored_checksums));
    uint32_t reg = 0;
    for (unsigned char c : frame) {
        reg ^= static_cast<uint32_t>(c) << 24;
        for (int k = 0; k < 8; k++)
            reg = reg & 0x80000000u ? reg << 1 ^ 0x04c11db7u : reg << 1;
    }
    for (uint64_t n = frame.size(); n; n >>= 8) {
        reg ^= static_cast<uint32_t>(n & 0xff) << 24;
        for (int k = 0; k < 8; k++)
            reg = reg & 0x80000000u ? reg << 1 ^ 0x04c11db7u : reg << 1;
    }
    uint32_t checksum = ~reg;
    memcpy(crafted.data() + address_offset(image, record), &checksum, sizeof checksum);
    return crafted;
}

}  // namespace

// Frames made to decode toward 128 GiB, their checksum record made to
// match: refused by their header at start-up, or, when the header claims a
// small size, as soon as the output passes it; a signed image refuses them
// all before anything is decoded, since its signature no longer holds.  A
// CPU limit far above what a refusal takes ends any run that decodes on.
TEST(DamagedImage, DecompressionBombsAreRefusedAtOnce)
{
    E2E_REQUIRE_HOSTS();
    const uint64_t big = uint64_t{4} << 20;
    const std::string signature_broken =
        std::string("\nThe installer's signature does not match its contents: it was changed "
                    "after it was signed.\n") +
        k_contact;
    for (const Build &build : {k_builds[1], k_builds[2]}) {
        std::string image =
            build_image(build, "[[file]]\nsource = \"payload/big\"\ndir = \"/stashwell/lib\"\n\n",
                        {{"payload/big", noise(big, 5)}});
        uint64_t length = frame_length(image, section(image, ".hfx_payload").sh_offset);
        const struct {
            const char *what;
            uint64_t claims;
            bool refused_at_start;  // by an unsigned image
        } bombs[] = {
            {"no content size", 0, true},
            {"a content size beyond any image", uint64_t{1} << 40, true},
            {"a content size its blocks overrun", big, false},
        };
        for (const auto &bomb : bombs) {
            SCOPED_TRACE(std::string(build.label) + ", " + bomb.what);
            FakeHost host;
            host.write("/hfxinstaller", with_frame(image, bomb_frame(length, bomb.claims)), 0755);
            RunResult help = host.run({"-help"}, {.cpu_seconds = 20});
            RunResult extract = host.run({"-extractonly", "/tmp"}, {.cpu_seconds = 20});
            if (build.is_signed) {
                for (const RunResult &run : {help, extract}) {
                    EXPECT_EQ(run.status, 1);
                    EXPECT_EQ(run.err, signature_broken);
                }
            } else if (bomb.refused_at_start) {
                const std::string damaged = "\nChecksum for file big is incorrect.\nExpected ";
                for (const RunResult &run : {help, extract}) {
                    EXPECT_EQ(run.status, 1);
                    EXPECT_EQ(run.err.substr(0, damaged.size()), damaged);
                }
            } else {
                EXPECT_EQ(help.status, 0) << help.err;
                EXPECT_EQ(extract.status, 1);
                EXPECT_EQ(extract.err, "Error reading chunk: the embedded data is damaged\n"
                                       "Error extracting big:\nBad message\n");
                continue;  // the file begun stays, as any failed extraction's
            }
            EXPECT_FALSE(host.exists("/tmp/stashwell/lib/big"));
        }
    }
}

// A frame changed where it still decodes, its checksum record made to
// match: start-up trusts the frame, so the content it gives is checked
// against the table as it is written, and refused.
TEST(DamagedImage, AFrameThatDecodesToOtherContentIsRefusedWhileWritten)
{
    E2E_REQUIRE_HOSTS();
    std::string image = build_image(
        k_builds[1], "[[file]]\nsource = \"payload/noise\"\ndir = \"/stashwell/lib\"\n\n",
        {{"payload/noise", noise(200000, 3)}});
    uint64_t payload = section(image, ".hfx_payload").sh_offset;
    std::string frame = image.substr(payload, frame_length(image, payload));
    // Noise is stored in raw blocks: a byte in the middle decodes to another.
    frame[frame.size() / 2] ^= 0x01;
    FakeHost host;
    host.write("/hfxinstaller", with_frame(image, frame), 0755);
    RunResult readme = host.run({"-readme"});
    EXPECT_EQ(readme.status, 0) << readme.err;
    RunResult extract = host.run({"-extractonly", "/tmp"});
    EXPECT_EQ(extract.status, 1);
    EXPECT_EQ(extract.err, "Error reading chunk: the embedded data is damaged\nError extracting "
                           "noise:\nBad message\n");
}

// hfxgen reads such images without running or decoding them: inspect and
// verify answer at once.
TEST(DamagedImage, InspectAndVerifyAnswerBombsAtOnce)
{
    for (const Build &build : {k_builds[1], k_builds[2]}) {
        SCOPED_TRACE(build.label);
        std::string image =
            build_image(build, "[[file]]\nsource = \"payload/big\"\ndir = \"/stashwell/lib\"\n\n",
                        {{"payload/big", noise(uint64_t{4} << 20, 5)}});
        uint64_t length = frame_length(image, section(image, ".hfx_payload").sh_offset);
        FakeHost scratch;  // a place to write the crafted image
        scratch.write("/bomb", with_frame(image, bomb_frame(length, 0)), 0755);
        std::string path = scratch.host_path("/bomb");
        CheckResult inspect = run_hfxgen({"inspect", path}, 20);
        EXPECT_EQ(inspect.status, 1);
        EXPECT_EQ(inspect.output, "hfxgen: error: \"" + path +
                                      "\" has a damaged file table (entry 1): its first chunk "
                                      "does not begin a zstd frame that gives its size\n");
        CheckResult verify = run_hfxgen({"verify", "--key", test_key("e2e") + ".pub", path}, 20);
        EXPECT_EQ(verify.status, 1);
        if (build.is_signed) {
            EXPECT_EQ(verify.output, path + ": the signature does not match the contents (altered "
                                            "after signing)\n");
        }
    }
}
