/*
 * Checks the running installer's own file when its embedded signature slot says it is signed.
 * open_own_image reads the slot, opens the file, refuses an appended, truncated or damaged image,
 * maps the signed bytes and sizes the leaf-digest buffer. Start-up then calls hash_own_leaves once
 * per task, side by side with its payload checks. finish_own_image releases the file, combines the
 * leaves into the root digest and checks the signature against the slot's key. The three
 * file-scope objects carry the state between these calls, so the order is open, every task, then
 * finish; running_image exposes the digest afterwards.
 */
#include "driver/image_check.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/auxv.h>
#include <unistd.h>
#include <vector>

#include "console/display.h"
#include "payload/image_verify.h"

namespace
{

own_image g_own_image;
image_bytes g_image_bytes;
// One HFX_LEAF_DIGEST_BYTES entry per leaf. It is sized in open_own_image before any task runs,
// written by hash_own_leaves and read by finish_own_image.
std::vector<unsigned char> g_leaf_digests;

const char *const k_contact = "Contact your support representative for assistance.\n";

[[noreturn]] void refuse_image(const char *why)
{
    display_err_fmt("\n%s\n%s", why, k_contact);
    exit(1);
}

// The file this process runs from: the kernel's link to it where /proc is
// mounted (not in every chroot), else the path it was started by.
int open_image_file(void)
{
    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    // Any failure other than a missing /proc entry, such as a permission error, is returned with
    // errno set rather than falling back to the start path.
    if (fd >= 0 || errno != ENOENT)
        return fd;
    const char *started_as = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
    if (!started_as)
        return -1;
    // O_NONBLOCK keeps the open from hanging if the start path now names a FIFO.
    return open(started_as, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

void check_frame(own_image &image)
{
    switch (check_image_frame(image.fd, image.slot)) {
    case IMAGE_APPENDED:
        refuse_image("The installer file is longer than the image that was signed: "
                     "bytes were appended to it after signing.");
    case IMAGE_TRUNCATED:
        refuse_image("The installer file is shorter than the image that was signed: "
                     "it is incomplete.");
    case IMAGE_MISPLACED:
        refuse_image("The installer's signature record is damaged.");
    case IMAGE_UNREADABLE:
        display_err_fmt("\nCannot read the installer file to check its signature: %s\n%s",
                        strerror(errno), k_contact);
        exit(1);
    case IMAGE_UNSIGNED:
    case IMAGE_INTACT:
        break;
    }
}

}  // namespace

own_image &open_own_image(void)
{
    own_image &image = g_own_image;
    image.slot = read_signature_slot();
    // An unsigned image keeps fd -1 and tasks 0, so start-up schedules no digest work and
    // finish_own_image returns at once.
    if (!image.slot.is_signed)
        return image;
    image.fd = open_image_file();
    if (image.fd < 0) {
        display_err_fmt("\nCannot read the installer file to check its signature: %s\n%s",
                        strerror(errno), k_contact);
        exit(1);
    }
    check_frame(image);
    if (!map_image(image.fd, image.slot.image_size,
                   image.slot.slot_offset + k_signature_field_offset, &g_image_bytes)) {
        display_err_fmt("\nCannot read the installer file to check its signature: %s\n%s",
                        strerror(errno), k_contact);
        exit(1);
    }
    image.tasks = digest_task_count(image.slot.image_size);
    g_leaf_digests.assign(digest_leaf_count(image.slot.image_size) * HFX_LEAF_DIGEST_BYTES, 0);
    return image;
}

const own_image &running_image(void)
{
    return g_own_image;
}

void hash_own_leaves(uint64_t task)
{
    digest_leaf_pair(g_image_bytes, task, g_leaf_digests.data());
}

void finish_own_image(own_image &image)
{
    if (!image.slot.is_signed)
        return;
    // The mapping and descriptor are released first, so both are gone whether or not the check
    // below ends the process.
    unmap_image(&g_image_bytes);
    close(image.fd);
    image.fd = -1;
    digest_root(image.slot.image_size, g_leaf_digests.data(),
                digest_leaf_count(image.slot.image_size), image.digest);
    // The key comes from the slot itself, so this proves only that the bytes match their own
    // signer; trust.cc compares the same digest with the host's keys.
    if (!signature_verifies(image.digest, image.slot.signature, image.slot.public_key))
        refuse_image("The installer's signature does not match its contents: "
                     "it was changed after it was signed.");
}
