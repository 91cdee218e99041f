// Files stored as deltas against the originals they replace: what the
// installer does when the original is not there to rebuild from (refused
// whatever the options, nothing changed), extraction from the installed
// originals, and damage to a stored delta.  Every other road runs once
// more on delta builds (the "Delta." run of the whole suite).
#include <gtest/gtest.h>

#include "elf_probe.h"
#include "harness.h"
#include "product_host.h"

using namespace e2e;

namespace
{

// Added to the product patch's manifest; delta_patch pairs it with copies of the originals under
// the "originals/" prefix, which is where the build finds the files the deltas are taken against.
const char k_originals_key[] = "delta_originals = \"originals\"\n";

// The product patch with each product original also shipped under "originals", so the built
// installer describes catalogd by the original it rebuilds from instead of by its whole content.
Patch delta_patch()
{
    Patch patch = product_patch(k_originals_key);
    for (const auto &[path, content] : k_product_originals)
        patch.files["originals" + std::string(path)] = content;
    return patch;
}

// How every message names the original catalogd: its length and checksum. "old catalogd\n" is 13
// bytes, hence "13 bytes".
std::string original_words()
{
    return "13 bytes with checksum " + std::to_string(cksum_of("old catalogd\n"));
}

// The standard error expected when catalogd's destination is not the original; `instead` says what
// was found there, and the wording is the same with or without the force option.
std::string refusal(const std::string &instead)
{
    return std::string("For file ") + k_catalogd +
           ":\nThis installer carries only the difference to its original (" + original_words() +
           "), but " + instead +
           ": it cannot make the new file, with or without the force "
           "option.\n";
}

// What the destination of catalogd holds instead of its original.
struct Destination {
    const char *name;
    const char *content;  // null: missing
    std::string instead;  // as the refusal words it
};

// Three ways to differ from the original: "old catalogd, changed\n" differs by length (22 bytes
// against 13); "OLD catalogd\n" has the same 13 bytes, so only its checksum tells it apart and the
// refusal names it; the third has no file at all.
std::vector<Destination> other_destinations()
{
    return {
        {"changed", "old catalogd, changed\n", "it holds 22 bytes"},
        {"same size", "OLD catalogd\n",
         "it holds 13 bytes with checksum " + std::to_string(cksum_of("OLD catalogd\n"))},
        {"missing", nullptr, "the file does not exist"},
    };
}

}  // namespace

// Every destination is tried with -no_questions, -force -no_questions and -system_check; all end
// with status 1, and only the system check appends its own failure line.
TEST(DeltaEntry, ADestinationThatIsNotTheOriginalIsRefused)
{
    E2E_REQUIRE_HOSTS();
    std::string installer = build_installer(delta_patch());
    for (const Destination &destination : other_destinations())
        for (const std::vector<std::string> &args : {std::vector<std::string>{"-no_questions"},
                                                     {"-force", "-no_questions"},
                                                     {"-system_check"}}) {
            SCOPED_TRACE(std::string(destination.name) + ", " + args[0]);
            FakeHost host;
            add_product(host);
            host.add_installer(installer);
            if (destination.content)
                host.write(k_catalogd, destination.content, 0755);
            else
                host.write(k_catalogd, "", 0755), unlink(host.host_path(k_catalogd).c_str());
            // Taken before the run so that an equal tree afterwards proves the refusal changed
            // nothing in the product.
            std::string before = host.tree("/usr/zelvo/stashwell");
            RunResult run = host.run(args);
            EXPECT_EQ(run.status, 1);
            bool check = args[0] == "-system_check";
            EXPECT_EQ(run.err, refusal(destination.instead) +
                                   (check ? "\nBig Failure in check existing files \n" : ""));
            EXPECT_EQ(host.tree("/usr/zelvo/stashwell"), before);
            // No saved copy of libindex.so and an empty k_record show the refusal came before any
            // file was backed up or recorded, not only before catalogd.
            EXPECT_FALSE(host.exists(std::string(k_backup_dir) + "/libindex.so"));
            EXPECT_EQ(host.read(k_record), "");
        }
}

TEST(DeltaEntry, ExtractionRebuildsFromTheInstalledOriginal)
{
    E2E_REQUIRE_HOSTS();
    FakeHost plain, delta;
    for (FakeHost *host : {&plain, &delta}) {
        add_product(*host);
        host->mkdir("/tmp/x");
    }
    plain.add_installer(build_installer(product_patch()));
    delta.add_installer(build_installer(delta_patch()));
    // The plain build is the reference: the delta build must print the same, fail the same and
    // leave the same tree in /tmp/x.
    RunResult want = plain.run({"-extractonly", "/tmp/x"});
    RunResult got = delta.run({"-extractonly", "/tmp/x"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, want.err);
    EXPECT_EQ(delta.tree("/tmp/x"), plain.tree("/tmp/x"));
    EXPECT_EQ(delta.read("/tmp/x/stashwell/bin/catalogd"), "new catalogd\n");

    // The product root given with -swlpath, before or after the directory.
    FakeHost moved;
    moved.add_installer(build_installer(delta_patch()));
    moved.mkdir("/tmp/y");
    for (const auto &[path, content] : k_product_originals)
        moved.write("/srv/product" + std::string(path), content);
    RunResult from_root = moved.run({"-swlpath", "/srv/product", "-extractonly", "/tmp/y"});
    EXPECT_EQ(from_root.status, 0) << from_root.err;
    EXPECT_EQ(moved.read("/tmp/y/stashwell/bin/catalogd"), "new catalogd\n");
}

TEST(DeltaEntry, ExtractionWithoutTheOriginalExtractsTheRestAndFails)
{
    E2E_REQUIRE_HOSTS();
    std::string installer = build_installer(delta_patch());
    struct Case {
        const char *name;
        std::string original;  // what the product holds at catalogd; "" a link
        std::string why;
    } cases[] = {
        {"changed", "old catalogd, changed\n", "it holds 22 bytes"},
        {"a link", "", "it cannot be read: a symbolic link that is not followed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        add_product(host);
        host.add_installer(installer);
        host.mkdir("/tmp/x");
        // The link points at a file holding exactly the original content, so the refusal can only
        // come from the link not being followed, never from the bytes.
        if (c.original.empty()) {
            host.write("/usr/zelvo/elsewhere", "old catalogd\n");
            unlink(host.host_path(k_catalogd).c_str());
            ASSERT_EQ(symlink("/usr/zelvo/elsewhere", host.host_path(k_catalogd).c_str()), 0);
        } else {
            host.write(k_catalogd, c.original, 0755);
        }
        RunResult run = host.run({"-extractonly", "/tmp/x"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "Cannot rebuild /tmp/x/stashwell/bin/catalogd from " +
                               std::string(k_catalogd) + ": " + c.why +
                               "; this installer carries only the difference to its original (" +
                               original_words() +
                               ").\n1 file(s) could not be rebuilt and are missing from "
                               "'/tmp/x'.\n");
        // Only catalogd is missing: libindex.so and the README are still extracted and the
        // finishing message is printed, though the status is 1.
        EXPECT_FALSE(host.exists("/tmp/x/stashwell/bin/catalogd"));
        EXPECT_EQ(host.read("/tmp/x/stashwell/lib/libindex.so"), "new index\n");
        EXPECT_TRUE(host.exists("/tmp/x/README"));
        EXPECT_NE(run.out.find("Finished extracting files at '/tmp/x'\n"), std::string::npos);
    }
}

// Start-up cannot decode a delta without its original: it knows the stored
// frames by the checksum hfxgen recorded after proving them.
TEST(DeltaEntry, StartUpRefusesADamagedDelta)
{
    E2E_REQUIRE_HOSTS();
    // Any changed byte breaks a signed image's signature first, so this damage would never reach
    // the checksum check.
    if (packed_signed_builds())
        GTEST_SKIP() << "a signed image refuses any change: the signature test covers it";
    std::string image = read_file(build_installer(delta_patch()));
    // Byte 6 after the payload's start lies in the first stored frame, catalogd's, as the expected
    // message shows; the reported expected checksum is that of the new content, "new catalogd\n".
    image[section(image, ".hfx_payload").sh_offset + 6] ^= 0x10;
    FakeHost host;
    add_product(host);
    host.write("/hfxinstaller", image, 0755);
    RunResult run = host.run({"-force", "-no_questions"});
    EXPECT_EQ(run.status, 1);
    const std::string begins = "\nChecksum for file catalogd is incorrect.\nExpected " +
                               std::to_string(cksum_of("new catalogd\n")) + " but got ";
    EXPECT_EQ(run.err.substr(0, begins.size()), begins);
    // Start-up refuses before anything is written: the installed catalogd still holds the
    // original.
    EXPECT_EQ(host.read(k_catalogd), "old catalogd\n");
}
