// hfxgen keygen, sign, verify and build --sign, on installers linked with
// the real core (whose image carries the signature slot).
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "hfxgen_test_support.h"
#include "payload/image.h"

namespace
{

namespace fs = std::filesystem;
using hfxgen_test::file_table;
using hfxgen_test::patch_table;

// Each test gets its own scratch directory holding a 5000-byte payload, a manifest naming it, and
// two fresh key pairs, alpha and beta, so that verify can also be tried with a key that did not
// sign.
class Signing : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        hfxgen_test::write_file(scratch / "payload/a.bin", hfxgen_test::pattern_bytes(5000, 1));
        hfxgen_test::write_file(scratch / "m.toml", patch_table() + file_table("payload/a.bin"));
        // Each keygen must succeed before any test runs; ASSERT_EQ ends SetUp at the first
        // failure, so no test runs without both keys.
        ASSERT_EQ(hfxgen({"keygen", "alpha"}).status, 0);
        ASSERT_EQ(hfxgen({"keygen", "beta"}).status, 0);
    }

    // Runs hfxgen in the scratch directory, so relative names such as alpha.key, m.toml and inst
    // resolve inside it.
    hfxgen_test::Run hfxgen(const std::vector<std::string> &args)
    {
        return hfxgen_test::hfxgen(args, scratch.path());
    }

    // Builds from m.toml with the real core, whose image carries the signature slot; extra
    // arguments such as --sign are passed on as given.
    hfxgen_test::Run build(const std::string &output, const std::vector<std::string> &extra = {})
    {
        return hfxgen_test::build_with_core("m.toml", output, scratch.path(), extra);
    }

    hfxgen_test::Scratch scratch;
};

TEST_F(Signing, KeygenWritesAPrivateSecretAndNeverReplacesAKey)
{
    // Masking with perms::all keeps only the permission bits, and only owner read and write may
    // remain, that is mode 0600.
    EXPECT_EQ(fs::status(scratch / "alpha.key").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    std::string pub = hfxgen_test::read_file(scratch / "alpha.pub");
    // The prefix "hfx-ed25519 " is 12 characters, and " alpha\n" is the last 7: the public key
    // line ends with the key's name and a newline.
    EXPECT_EQ(pub.substr(0, 12), "hfx-ed25519 ");
    EXPECT_EQ(pub.substr(pub.size() - 7), " alpha\n");
    std::string secret = hfxgen_test::read_file(scratch / "alpha.key");
    // A second keygen for a name that already has keys fails with status 1, and both files must
    // still hold their first bytes.
    hfxgen_test::Run again = hfxgen({"keygen", "alpha"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("never replaces a key"), std::string::npos) << again.err;
    EXPECT_EQ(hfxgen_test::read_file(scratch / "alpha.key"), secret);
    EXPECT_EQ(hfxgen_test::read_file(scratch / "alpha.pub"), pub);
}

// Each case has a label, a change made to the freshly signed installer, the key to verify with,
// the exit status verify should give, and the start of its message.
struct VerifyCase {
    const char *what;
    std::function<void(const fs::path &)> change;  // of the signed installer
    const char *key;
    int status;
    std::string message;  // after "inst: "
};

TEST_F(Signing, VerifyTellsWhatItFound)
{
    // The unsigned build is made once; the "unsigned" case copies it over the signed installer.
    ASSERT_EQ(build("plain").status, 0);
    const std::vector<VerifyCase> cases = {
        {"signed", [](const fs::path &) {}, "alpha.pub", 0, "good signature by alpha.pub"},
        {"signed by another key", [](const fs::path &) {}, "beta.pub", 1,
         "signed by another key (hfx-ed25519 "},
        {"bytes appended", [](const fs::path &path) { std::ofstream(path, std::ios::app) << "x"; },
         "alpha.pub", 1, "bytes were appended after signing"},
        {"truncated", [](const fs::path &path) { fs::resize_file(path, fs::file_size(path) - 1); },
         "alpha.pub", 1, "shorter than the signed image (truncated)"},
        {"a byte changed",
         [](const fs::path &path) {
             // Opening with in and out together writes in place without truncating, so the size
             // stays the same and only the signature check can notice the change.
             std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(0x1000);
             file.put('\x5a');
         },
         "alpha.pub", 1, "the signature does not match the contents (altered after signing)"},
        {"unsigned",
         [&](const fs::path &path) {
             fs::copy_file(scratch / "plain", path, fs::copy_options::overwrite_existing);
         },
         "alpha.pub", 1, "not signed"},
    };
    for (const VerifyCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The installer is rebuilt and signed for every case, because the case before it changed
        // the file.
        ASSERT_EQ(build("inst", {"--sign", "alpha.key"}).status, 0);
        c.change(scratch / "inst");
        hfxgen_test::Run verify = hfxgen({"verify", "--key", c.key, "inst"});
        EXPECT_EQ(verify.status, c.status);
        // A good signature is reported on standard output; every failure is reported on standard
        // error.
        std::string said = c.status == 0 ? verify.out : verify.err;
        // Only a prefix is compared: 6 characters for "inst: " plus the message, so the "another
        // key" case matches up to the key header, whatever follows it.
        EXPECT_EQ(said.substr(0, 6 + c.message.size()), "inst: " + c.message) << said;
    }
}

// A signed build is the plain build with its slot filled in: signing in
// place changes nothing else, and signing the plain build gives the same.
TEST_F(Signing, SignedBuildDiffersOnlyInTheSlot)
{
    ASSERT_EQ(build("plain").status, 0);
    ASSERT_EQ(build("signed", {"--sign", "alpha.key"}).status, 0);
    // Signing a copy of the plain build in place must give the same bytes as building with --sign.
    fs::copy_file(scratch / "plain", scratch / "later");
    ASSERT_EQ(hfxgen({"sign", "--key", "alpha.key", "later"}).status, 0);
    std::string plain = hfxgen_test::read_file(scratch / "plain");
    std::string signed_image = hfxgen_test::read_file(scratch / "signed");
    EXPECT_TRUE(signed_image == hfxgen_test::read_file(scratch / "later"));
    ASSERT_EQ(plain.size(), signed_image.size());
    // first ends at the first differing byte, and last ends one past the last differing byte; the
    // bound last > first keeps the two from crossing when the files are equal.
    size_t first = 0;
    while (first < plain.size() && plain[first] == signed_image[first])
        first++;
    size_t last = plain.size();
    while (last > first && plain[last - 1] == signed_image[last - 1])
        last--;
    ASSERT_LT(first, plain.size()) << "signing changed nothing";
    // All the bytes that differ must lie in one stretch of at most 136 bytes.
    EXPECT_LE(last - first, 136u) << "bytes " << first << " to " << last << " differ";
}

// An image whose slot has another layout carries another digest: it is
// neither signed (its own check would then fail) nor called altered.
TEST_F(Signing, ASlotOfAnotherLayoutIsNeitherSignedNorChecked)
{
    ASSERT_EQ(build("plain").status, 0);
    ASSERT_EQ(build("signed", {"--sign", "alpha.key"}).status, 0);
    const std::string refusal = "has a signature slot of layout 1; hfxgen ";
    // The marker is the magic followed by the layout's 4 bytes in native byte order, exactly as
    // they lie in the image.
    const uint32_t layout = HFX_SIGNATURE_LAYOUT;
    const std::string marker = std::string(HFX_SIGNATURE_MAGIC) +
                               std::string(reinterpret_cast<const char *>(&layout), sizeof layout);
    for (const char *name : {"plain", "signed"}) {
        SCOPED_TRACE(name);
        std::string image = hfxgen_test::read_file(scratch / name);
        size_t slot = image.find(marker);
        ASSERT_NE(slot, std::string::npos);
        // The marker must occur exactly once, so the byte changed below belongs to the slot and
        // not to some other copy of the marker.
        ASSERT_EQ(image.find(marker, slot + 1), std::string::npos);
        // offsetof locates the layout field inside the slot, and its first byte is set to 0x01 to
        // match the layout the refusal names.
        image[slot + offsetof(signature_slot, layout)] = '\x01';
        hfxgen_test::write_file(scratch / name, image);
        // The plain image is offered to sign and the signed one to verify; both must refuse with
        // status 1.
        hfxgen_test::Run verb = std::string(name) == "plain"
                                    ? hfxgen({"sign", "--key", "alpha.key", name})
                                    : hfxgen({"verify", "--key", "alpha.pub", name});
        EXPECT_EQ(verb.status, 1);
        EXPECT_NE(verb.err.find(refusal), std::string::npos) << verb.err;
        // A refusal must leave the file exactly as it was written just above.
        EXPECT_EQ(hfxgen_test::read_file(scratch / name), image) << "the image was changed";
    }
}

TEST_F(Signing, AKeyOthersCanReadOrThatIsNoKeyFailsBeforeTheBuild)
{
    // Adding others-read makes alpha.key fail the permission check even though its content is a
    // real key.
    fs::permissions(scratch / "alpha.key", fs::perms::others_read, fs::perm_options::add);
    hfxgen_test::write_file(scratch / "bogus.key", "hfx-ed25519-secret nonsense\n");
    // bogus.key is given mode 0600, so only its content can make it fail.
    fs::permissions(scratch / "bogus.key", fs::perms::owner_read | fs::perms::owner_write);
    const std::pair<const char *, const char *> cases[] = {
        {"alpha.key", "is readable by others; make it mode 0600 (chmod 600)"},
        {"bogus.key", "is not a secret key written by hfxgen keygen"},
        {"alpha.pub", "is readable by others"},
    };
    for (const auto &[key, message] : cases) {
        SCOPED_TRACE(key);
        // Passing alpha.pub as the signing key must also fail, and the message shows the public
        // file fails the permission check.
        hfxgen_test::Run run = build("inst", {"--sign", key});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        // Every failure happens before the build writes anything, so no installer is left behind.
        EXPECT_FALSE(fs::exists(scratch / "inst"));
    }
}

}  // namespace
