// The image digest: SHA-256 on the SHA instructions agrees with libsodium's,
// every leaf is the hash of its bytes with the signature field read as
// zeros wherever that field lies, and the digest sees every other byte.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <random>
#include <sodium.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "payload/image.h"
#include "payload/image_digest.h"
#include "payload/sha256.h"
#include "random_bytes.h"
#include "scratch.h"

namespace
{

// Lowercase hex, two digits per byte. The buffer of 3 leaves room for snprintf's terminating NUL.
std::string hex(const unsigned char *digest, size_t n)
{
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(two, sizeof two, "%02x", digest[i]);
        out += two;
    }
    return out;
}

// Reference SHA-256 from libsodium, in the same hex form.
std::string libsodium_sha256(const unsigned char *p, size_t n)
{
    unsigned char out[32];
    crypto_hash_sha256(out, p, n);
    return hex(out, sizeof out);
}

// Empty, one-block and two-block messages checked against their fixed digests.
TEST(Sha256, KnownAnswers)
{
    const struct {
        std::string message, digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto &c : cases) {
        unsigned char out[HFX_SHA256_BYTES];
        sha256(reinterpret_cast<const unsigned char *>(c.message.data()), c.message.size(), out);
        EXPECT_EQ(hex(out, sizeof out), c.digest) << c.message;
    }
}

// Lengths around the padding's edges and across many blocks, one message
// alone and two at once.
TEST(Sha256, AgreesWithLibsodiumAloneAndInPairs)
{
    Bytes data = random_bytes(4 << 20, 1);  // both messages lie inside it
    for (size_t n :
         {size_t{1}, size_t{55}, size_t{56}, size_t{63}, size_t{64}, size_t{65}, size_t{119},
          size_t{120}, size_t{128}, size_t{1000}, size_t{1} << 20, (size_t{1} << 20) + 57}) {
        // second starts 3 bytes before the 2 MiB mark, so it is not aligned with first. At the
        // largest n, 1 MiB plus 57, both ranges still lie inside the 4 MiB buffer.
        const unsigned char *first = data.data(), *second = data.data() + (2 << 20) - 3;
        unsigned char alone[32], a[32], b[32];
        sha256(first, n, alone);
        // Hashes both messages in one call. They must have the same length n.
        sha256_two(first, second, n, a, b);
        EXPECT_EQ(hex(alone, 32), libsodium_sha256(first, n)) << n;
        EXPECT_EQ(hex(a, 32), libsodium_sha256(first, n)) << n;
        EXPECT_EQ(hex(b, 32), libsodium_sha256(second, n)) << n;
    }
}

// Each test writes its image to a scratch file and digests it through a descriptor. digest_of
// returns "(failed)" instead of a digest, so a failure shows up in the comparison.
class ImageDigest : public ::testing::Test
{
  protected:
    Scratch scratch;
    std::string path = scratch.at("/image");

    void write_image(const Bytes &bytes)
    {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }

    // workers only changes how the work is split. The test below expects the same digest for 1 and
    // 4.
    std::string digest_of(const Bytes &bytes, uint64_t signature_offset, unsigned workers)
    {
        write_image(bytes);
        int fd = open(path.c_str(), O_RDONLY);
        unsigned char out[HFX_IMAGE_DIGEST_BYTES];
        int ok = image_digest(fd, bytes.size(), signature_offset, workers, out);
        close(fd);
        return ok ? hex(out, sizeof out) : "(failed)";
    }
};

constexpr uint64_t k_leaf = k_digest_leaf_size;

// Two and a half leaves: one pair hashed together, one odd short leaf.
// The field in a paired leaf, across the first leaves' border, in the
// short last leaf, and at the very end.
TEST_F(ImageDigest, LeavesAreTheirBytesWithTheFieldZeroed)
{
    // Leaves 0 and 1 form one pair, and leaf 2 is half a leaf long.
    Bytes image = random_bytes(2 * k_leaf + k_leaf / 2, 2);
    for (uint64_t field :
         {uint64_t{1000}, k_leaf - 30, 2 * k_leaf + 5, image.size() - k_signature_field_size}) {
        write_image(image);
        int fd = open(path.c_str(), O_RDONLY);
        image_bytes mapped;
        ASSERT_TRUE(map_image(fd, image.size(), field, &mapped));
        // Room for the three leaf digests, stored one after another by leaf index.
        std::vector<unsigned char> leaves(3 * HFX_LEAF_DIGEST_BYTES);
        for (uint64_t task = 0; task < digest_task_count(image.size()); task++)
            digest_leaf_pair(mapped, task, leaves.data());
        unmap_image(&mapped);
        close(fd);

        Bytes blanked = image;
        // The expected bytes: the image with the signature field set to zero where it lies.
        memset(blanked.data() + field, 0, k_signature_field_size);
        for (uint64_t leaf = 0; leaf < 3; leaf++) {
            // Leaves 0 and 1 are full. Leaf 2 is k_leaf / 2 bytes.
            uint64_t length = leaf < 2 ? k_leaf : k_leaf / 2;
            EXPECT_EQ(hex(&leaves[leaf * HFX_LEAF_DIGEST_BYTES], HFX_LEAF_DIGEST_BYTES),
                      libsodium_sha256(blanked.data() + leaf * k_leaf, length))
                << "field at " << field << ", leaf " << leaf;
        }
    }
}

TEST_F(ImageDigest, SeesEveryByteButTheField)
{
    // Three full leaves and 100 more bytes, with the field 64 bytes into leaf 1.
    Bytes image = random_bytes(3 * k_leaf + 100, 3);
    const uint64_t field = k_leaf + 64;
    std::string digest = digest_of(image, field, 4);
    EXPECT_EQ(digest_of(image, field, 1), digest) << "workers change nothing";

    Bytes other_signature = image;
    // Flipping the field's first and last bytes must leave the digest unchanged.
    other_signature[field] ^= 1;
    other_signature[field + k_signature_field_size - 1] ^= 1;
    EXPECT_EQ(digest_of(other_signature, field, 4), digest);

    for (uint64_t at :
         {uint64_t{0}, field - 1, field + k_signature_field_size, 2 * k_leaf, 3 * k_leaf + 99}) {
        Bytes changed = image;
        changed[at] ^= 0x40;
        EXPECT_NE(digest_of(changed, field, 4), digest) << "byte " << at;
    }
    Bytes longer = image;
    // One extra zero byte gives a different digest.
    longer.push_back(0);
    EXPECT_NE(digest_of(longer, field, 4), digest) << "the size is part of the digest";
}

TEST_F(ImageDigest, AShorterFileIsNotMapped)
{
    write_image(random_bytes(100, 4));
    int fd = open(path.c_str(), O_RDONLY);
    image_bytes mapped;
    // The caller claims 101 bytes but the file has 100, so map_image refuses.
    EXPECT_FALSE(map_image(fd, 101, 0, &mapped));
    close(fd);
}

}  // namespace
