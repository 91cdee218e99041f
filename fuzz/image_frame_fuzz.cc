// What the installer reads of its own image before it trusts it: the end of
// its loaded segments, from program headers as the kernel hands them over,
// and the signature slot against the file it describes.  The input is one
// byte (the number of program headers, at most 16), the headers, a slot,
// and the file's remaining bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>

#include "driver/entry_check.h"
#include "payload/image_verify.h"

static void check(bool condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "fuzz: broken: %s\n", what);
        abort();
    }
}

// The end of the furthest segment, counted without overflow.
static unsigned __int128 loaded_end_wide(const Elf64_Phdr *ph, size_t count)
{
    unsigned __int128 end = 0;
    for (size_t i = 0; i < count; i++)
        if (ph[i].p_type == PT_LOAD) {
            unsigned __int128 last =
                static_cast<unsigned __int128>(ph[i].p_offset) + ph[i].p_filesz;
            end = last > end ? last : end;
        }
    return end;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    size_t count = data[0] % 17;
    size_t headers = count * sizeof(Elf64_Phdr);
    if (size < 1 + headers + sizeof(signature_slot))
        return 0;
    Elf64_Phdr ph[16];
    memcpy(ph, data + 1, headers);
    uint64_t end = loaded_image_end(ph, count);
    unsigned __int128 wide = loaded_end_wide(ph, count);
    // A file shorter than `end` is refused; saturating keeps that true.
    check(wide > UINT64_MAX ? end == UINT64_MAX : end == wide, "the loaded end is miscounted");

    signature_slot slot;
    memcpy(&slot, data + 1 + headers, sizeof slot);
    size_t body = size - 1 - headers - sizeof slot;
    int fd = memfd_create("image", MFD_CLOEXEC);
    check(fd >= 0, "memfd_create");
    if (body > 0 && write(fd, data + size - body, body) != static_cast<ssize_t>(body))
        abort();
    image_verdict verdict = check_image_frame(fd, slot);
    close(fd);
    if (!slot.is_signed)
        check(verdict == IMAGE_UNSIGNED, "an unsigned slot judged");
    if (verdict == IMAGE_INTACT)
        check(slot.image_size == body, "an intact verdict for another size");
    return 0;
}
