/*
 * Creates Ed25519 key pairs with libsodium, signs installer images in place and checks their
 * signatures. Each image carries a fixed-layout signature slot in its own section; signing fills
 * the slot's fields, writes them, hashes the image and writes the detached signature into the
 * slot's signature field last. Checking reads the slot, judges the image's frame (appended,
 * truncated, misplaced) before any hashing, then tests the signature against the slot's own public
 * key and, in verify_image, against the given keys. Secret key bytes live only in buffers that are
 * zeroed on destruction, and the library is started before its first use in each public function.
 */
#include "signing.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "common/fd_io.h"
#include "common/parallel.h"
#include "elf_image.h"
#include "errors.h"
#include "fsutil.h"
#include "payload/image.h"
#include "payload/image_digest.h"
#include "payload/image_verify.h"
#include "payload/key_text.h"

namespace hfxgen
{

namespace fs = std::filesystem;

namespace
{

// sodium_init gives a negative value only on failure and 1 when already started, so calling this
// at every entry is harmless.
void need_sodium()
{
    if (sodium_init() < 0)
        throw Error("the cryptography library cannot start");
}

// Creates `path` with `mode`, never over an existing file.
void write_new_file(const fs::path &path, const std::string &text, mode_t mode)
{
    // O_EXCL refuses any existing name and O_NOFOLLOW a symbolic link, so a key is never written
    // over another file or through a link.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        throw Error(with_errno("cannot create \"" + path.string() + "\"", errno));
    // fchmod sets `mode` exactly, since the umask may have narrowed the mode open applied; errno
    // is saved at once so that close cannot replace the cause.
    bool ok = fchmod(fd, mode) == 0 && write_all(fd, text.data(), text.size());
    int err = errno;
    // A failed close counts only when everything before it succeeded, and its errno is then the
    // one reported; any failure removes the half-written file.
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(path.c_str());
        throw Error(with_errno("cannot write \"" + path.string() + "\"", err));
    }
}

ReadResult read_key_file(const fs::path &path)
{
    // Both failures throw: `error` carries an errno, `problem` a worded reason.
    ReadResult read = read_whole_file(path, 4096);
    if (read.error != 0)
        throw Error(with_errno("cannot read key \"" + path.string() + "\"", read.error));
    if (!read.problem.empty())
        throw Error("key \"" + path.string() + "\" " + read.problem);
    return read;
}

// Holds the raw secret key; zeroed on construction and again on destruction, so the bytes do not
// outlive the object, even when an exception unwinds the scope.
struct SecretKey {
    unsigned char bytes[HFX_SECRET_KEY_BYTES];
    SecretKey() { sodium_memzero(bytes, sizeof bytes); }
    ~SecretKey() { sodium_memzero(bytes, sizeof bytes); }
};

void load_secret_key(const fs::path &path, SecretKey &key)
{
    // The mode of the very file read, not of whatever the name meant earlier.
    ReadResult read = read_key_file(path);
    // Example: mode 0644 gives 0644 & 077 = 044, so parsing is skipped and the error below asks
    // for chmod 600; 0600 gives 0 and the key is parsed. The read text is wiped before either
    // throw.
    bool parsed = (read.mode & 077) == 0 && parse_secret_key(read.bytes, key.bytes);
    sodium_memzero(read.bytes.data(), read.bytes.size());
    if ((read.mode & 077) != 0)
        throw Error("secret key \"" + path.string() +
                    "\" is readable by others; make it mode 0600 (chmod 600)");
    if (!parsed)
        throw Error("\"" + path.string() + "\" is not a secret key written by hfxgen keygen");
}

void load_public_key(const fs::path &path, unsigned char key[HFX_PUBLIC_KEY_BYTES])
{
    if (!parse_public_key(read_key_file(path).bytes, key))
        throw Error("\"" + path.string() + "\" is not a public key written by hfxgen keygen");
}

// The slot's place found by its magic, for an image whose section headers
// (at the end of the file) were cut off; nothing unless it occurs once.
std::optional<uint64_t> find_slot_by_magic(const fs::path &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    // Reads 1 MiB blocks behind the last kMagic - 1 bytes of the previous block, so a magic split
    // across two reads is still found; keeping fewer than kMagic bytes means a match already
    // counted cannot be counted again.
    constexpr size_t kBlock = size_t{1} << 20;
    constexpr size_t kMagic = sizeof(signature_slot::magic);
    std::vector<char> buffer(kBlock + kMagic);
    std::optional<uint64_t> found;
    size_t kept = 0;
    uint64_t offset = 0;  // of buffer[0] in the file
    int matches = 0;
    for (ssize_t got; (got = read(fd, buffer.data() + kept, kBlock)) > 0;) {
        size_t length = kept + static_cast<size_t>(got);
        for (const char *at = buffer.data(); length >= kMagic;) {
            at = static_cast<const char *>(
                memmem(at, buffer.data() + length - at, HFX_SIGNATURE_MAGIC, kMagic));
            if (!at)
                break;
            found = offset + static_cast<uint64_t>(at - buffer.data());
            matches++;
            // Stepping one byte past a match also counts overlapping occurrences; any count but
            // one yields nothing, as the place would be ambiguous.
            at++;
        }
        kept = std::min(length, kMagic - 1);
        memmove(buffer.data(), buffer.data() + length - kept, kept);
        offset += length - kept;
    }
    close(fd);
    return matches == 1 ? found : std::nullopt;
}

signature_slot read_slot(const ElfImage &image, Section &where)
{
    where = image.section(HFX_SIGNATURE_SECTION);
    // The section must be exactly one slot wide before its bytes are copied into the struct, and
    // the magic must then match; `where` is filled for callers, which write back at where.offset.
    if (where.size != sizeof(signature_slot))
        throw Error("\"" + image.path().string() + "\" has a signature slot of another layout");
    std::vector<unsigned char> bytes = image.read_at(where.offset, sizeof(signature_slot));
    signature_slot slot;
    memcpy(&slot, bytes.data(), sizeof slot);
    if (memcmp(slot.magic, HFX_SIGNATURE_MAGIC, sizeof slot.magic) != 0)
        throw Error("\"" + image.path().string() + "\" has a damaged signature slot");
    return slot;
}

// A slot of another layout is another digest: signing it would break the
// image's own check, and checking it would call a good image altered.
void need_slot_layout(const ElfImage &image, const signature_slot &slot)
{
    if (slot.layout != HFX_SIGNATURE_LAYOUT)
        throw Error("\"" + image.path().string() + "\" has a signature slot of layout " +
                    std::to_string(slot.layout) +
                    "; hfxgen " HFXGEN_VERSION " signs and checks layout " +
                    std::to_string(HFX_SIGNATURE_LAYOUT) + " only: use the hfxgen that built it");
}

void digest_of(const ElfImage &image, const signature_slot &slot,
               unsigned char digest[HFX_IMAGE_DIGEST_BYTES])
{
    // The digest is taken on worker_count() threads and is told where the slot's signature field
    // lies; a false result is reported with the current errno.
    if (!image_digest(image.fd(), image.size(), slot.slot_offset + k_signature_field_offset,
                      worker_count(), digest))
        throw Error(with_errno("cannot read \"" + image.path().string() + "\"", errno));
}

const char *verdict_word(image_verdict verdict)
{
    // Any verdict not listed, IMAGE_INTACT among them, reads as "intact"; signature_facts throws
    // on IMAGE_UNREADABLE before asking for a word.
    switch (verdict) {
    case IMAGE_APPENDED:
        return "appended";
    case IMAGE_TRUNCATED:
        return "truncated";
    case IMAGE_MISPLACED:
        return "misplaced";
    default:
        return "intact";
    }
}

}  // namespace

std::string generate_key_pair(const std::string &name)
{
    need_sodium();
    unsigned char public_key[HFX_PUBLIC_KEY_BYTES];
    SecretKey secret;
    crypto_sign_keypair(public_key, secret.bytes);
    std::string secret_text = secret_key_text(secret.bytes) + "\n";
    std::string public_text = public_key_text(public_key);
    fs::path key = name + ".key";
    fs::path pub = name + ".pub";
    // The .key name is guarded by O_EXCL in write_new_file; the .pub name is checked here, through
    // symlink_status so a dangling link counts too, so that an existing public key stops keygen
    // before a new secret key is made.
    if (fs::exists(fs::symlink_status(pub)))
        throw Error("\"" + pub.string() + "\" exists; keygen never replaces a key");
    write_new_file(key, secret_text, 0600);
    // The text form of the secret key is wiped right after it is written.
    sodium_memzero(secret_text.data(), secret_text.size());
    try {
        // The public file holds the key text and the base name of `name`: "keys/release" gives
        // "<key text> release". If this write fails, the new secret key is removed, so no half
        // pair is left.
        write_new_file(pub, public_text + " " + fs::path(name).filename().string() + "\n", 0644);
    } catch (...) {
        unlink(key.c_str());
        throw;
    }
    return public_text;
}

void check_secret_key(const fs::path &key_path)
{
    need_sodium();
    SecretKey secret;
    // Only loads the key: a bad one throws with its reason, a good one is wiped again on return.
    load_secret_key(key_path, secret);
}

void sign_image(const fs::path &path, const fs::path &key_path)
{
    need_sodium();
    SecretKey secret;
    // The key is loaded and the slot checked before the image is opened for writing, so a bad key
    // or slot leaves the file untouched.
    load_secret_key(key_path, secret);
    ElfImage image(path);
    Section where;
    signature_slot slot = read_slot(image, where);
    need_slot_layout(image, slot);
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw Error(with_errno("cannot open \"" + path.string() + "\" for signing", errno));
    try {
        // The slot is written into the file that was read and hashed.
        struct stat read_st, write_st;
        // Compares the stat results of the descriptor the image was read through and the one just
        // opened for writing, so a file renamed into place between the two opens is refused
        // instead of getting another file's digest.
        if (fstat(image.fd(), &read_st) != 0 || fstat(fd, &write_st) != 0 ||
            !same_inode(read_st, write_st))
            throw Error("\"" + path.string() + "\" was replaced while it was being signed");
        // The slot's fields, with the signature zeroed, are written before hashing so the digest
        // covers them as they will stay; only the signature field is written afterwards.
        slot.is_signed = 1;
        slot.image_size = image.size();
        slot.slot_offset = where.offset;
        crypto_sign_ed25519_sk_to_pk(slot.public_key, secret.bytes);
        memset(slot.signature, 0, sizeof slot.signature);
        pwrite_or_throw(fd, &slot, sizeof slot, where.offset, path);
        unsigned char digest[HFX_IMAGE_DIGEST_BYTES];
        digest_of(image, slot, digest);
        crypto_sign_detached(slot.signature, nullptr, digest, sizeof digest, secret.bytes);
        pwrite_or_throw(fd, slot.signature, sizeof slot.signature,
                        where.offset + k_signature_field_offset, path);
    } catch (...) {
        // On any failure the descriptor is closed without reporting its close error.
        close(fd);
        throw;
    }
    // A failing close is reported as a failed write, as buffered data may be lost.
    if (close(fd) != 0)
        throw Error(with_errno("cannot write \"" + path.string() + "\"", errno));
}

namespace
{

// A signed image cut short before its section headers: said as such.
std::optional<VerifyResult> truncated_image(const fs::path &path)
{
    // Only a slot found exactly once by its magic is examined, and only a truncated verdict is
    // reported; anything else yields nothing and verify_image rethrows the original error.
    std::optional<uint64_t> at = find_slot_by_magic(path);
    if (!at)
        return std::nullopt;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    signature_slot slot;
    bool read_whole =
        pread(fd, &slot, sizeof slot, static_cast<off_t>(*at)) == static_cast<ssize_t>(sizeof slot);
    image_verdict verdict = read_whole ? check_image_frame(fd, slot) : IMAGE_UNREADABLE;
    close(fd);
    if (verdict != IMAGE_TRUNCATED)
        return std::nullopt;
    return VerifyResult{false, path.string() + ": shorter than the signed image (truncated)"};
}

}  // namespace

VerifyResult verify_image(const fs::path &path, const std::vector<fs::path> &key_paths)
{
    need_sodium();
    // All keys are loaded before the image is opened, so an unusable key file fails first.
    std::vector<std::array<unsigned char, HFX_PUBLIC_KEY_BYTES>> keys(key_paths.size());
    for (size_t i = 0; i < key_paths.size(); i++)
        load_public_key(key_paths[i], keys[i].data());
    std::optional<ElfImage> opened;
    try {
        opened.emplace(path);
    } catch (const Error &) {
        if (std::optional<VerifyResult> cut = truncated_image(path))
            return *cut;
        throw;
    }
    ElfImage &image = *opened;
    Section where;
    signature_slot slot = read_slot(image, where);
    // The layout is enforced only for signed slots, so an unsigned image of another layout still
    // reports "not signed".
    if (slot.is_signed)
        need_slot_layout(image, slot);
    std::string name = path.string();
    image_verdict verdict = check_image_frame(image.fd(), slot);
    switch (verdict) {
    case IMAGE_UNSIGNED:
        return {false, name + ": not signed"};
    case IMAGE_APPENDED:
        return {false, name + ": bytes were appended after signing"};
    case IMAGE_TRUNCATED:
        return {false, name + ": shorter than the signed image (truncated)"};
    case IMAGE_MISPLACED:
        return {false, name + ": the signature slot is damaged"};
    case IMAGE_UNREADABLE:
        throw Error(with_errno("cannot read \"" + name + "\"", errno));
    case IMAGE_INTACT:
        break;
    }
    unsigned char digest[HFX_IMAGE_DIGEST_BYTES];
    digest_of(image, slot, digest);
    // Testing the slot's own public key first tells an altered image from one signed by a foreign
    // key; the given keys are tried after, the first that verifies being named. With no keys
    // given, a good signature ends as "signed by another key".
    if (!signature_verifies(digest, slot.signature, slot.public_key))
        return {false,
                name + ": the signature does not match the contents (altered after signing)"};
    for (size_t i = 0; i < keys.size(); i++)
        if (signature_verifies(digest, slot.signature, keys[i].data()))
            return {true, name + ": good signature by " + key_paths[i].string()};
    return {false, name + ": signed by another key (" + public_key_text(slot.public_key) + ")"};
}

SignatureFacts signature_facts(const ElfImage &image)
{
    const fs::path &path = image.path();
    Section where;
    signature_slot slot = read_slot(image, where);
    SignatureFacts facts;
    // An unsigned image returns the default facts without starting the library.
    if (!slot.is_signed)
        return facts;
    need_slot_layout(image, slot);
    need_sodium();
    facts.is_signed = true;
    facts.key = public_key_text(slot.public_key);
    image_verdict verdict = check_image_frame(image.fd(), slot);
    if (verdict == IMAGE_UNREADABLE)
        throw Error(with_errno("cannot read \"" + path.string() + "\"", errno));
    facts.verdict = verdict_word(verdict);
    // Only an intact frame is hashed; other verdicts keep their word, and a signature that fails
    // against the slot's own key turns "intact" into "altered".
    if (verdict == IMAGE_INTACT) {
        unsigned char digest[HFX_IMAGE_DIGEST_BYTES];
        digest_of(image, slot, digest);
        if (!signature_verifies(digest, slot.signature, slot.public_key))
            facts.verdict = "altered";
    }
    return facts;
}

}  // namespace hfxgen
