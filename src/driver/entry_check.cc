#include "driver/entry_check.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

// Everything below runs before the C library: raw system calls, no calls
// the compiler might turn into library ones, no stack protector.
#define EARLY                                                                                      \
    __attribute__((section(HFX_ENTRY_SECTION), used, no_stack_protector, noinline,                 \
                   no_sanitize("address", "undefined"),                                            \
                   optimize("no-tree-loop-distribute-patterns")))

namespace
{

EARLY long raw_syscall(long number, long a, long b, long c)
{
    long result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c)
                 : "rcx", "r11", "memory");
    return result;
}

// Appends `text` to `out` (of 256 bytes) at `*used`.
EARLY void put_text(char *out, uint64_t *used, const char *text)
{
    for (uint64_t i = 0; text[i] && *used < 255; i++)
        out[(*used)++] = text[i];
}

EARLY void put_number(char *out, uint64_t *used, uint64_t value)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (n > 0 && *used < 255)
        out[(*used)++] = digits[--n];
}

// The words live in the entry's section too (see the end of this file):
// the read-only data of the rest of the image may be what the cut took.
extern "C" const char hfx_entry_short_head[], hfx_entry_short_of[], hfx_entry_short_tail[],
    hfx_entry_proc_exe[];

[[noreturn]] EARLY void refuse_short(uint64_t have, uint64_t need)
{
    const char *head = hfx_entry_short_head, *of = hfx_entry_short_of, *tail = hfx_entry_short_tail;
    char message[256];
    uint64_t used = 0;
    put_text(message, &used, head);
    put_number(message, &used, have);
    put_text(message, &used, of);
    put_number(message, &used, need);
    put_text(message, &used, tail);
    raw_syscall(SYS_write, 2, reinterpret_cast<long>(message), static_cast<long>(used));
    for (;;)
        raw_syscall(SYS_exit_group, 1, 0, 0);
}

// The file this process runs from: the kernel's link to it where /proc is
// mounted, else the name it was started by.
EARLY long open_own_file(const char *started_as)
{
    long fd =
        raw_syscall(SYS_open, reinterpret_cast<long>(hfx_entry_proc_exe), O_RDONLY | O_CLOEXEC, 0);
    if (fd >= 0 || !started_as)
        return fd;
    return raw_syscall(SYS_open, reinterpret_cast<long>(started_as),
                       O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
}

struct own_headers {
    const void *phdrs = nullptr;
    uint64_t count = 0;
    const char *started_as = nullptr;
};

// The auxiliary vector lies on the first stack after argv and envp.
EARLY own_headers find_headers(const uint64_t *stack)
{
    const uint64_t *p = stack + 1 + stack[0] + 1;  // past argc, argv and its null
    while (*p)
        p++;
    own_headers found;
    for (p++; p[0] != AT_NULL; p += 2) {
        if (p[0] == AT_PHDR)
            found.phdrs = reinterpret_cast<const void *>(p[1]);
        else if (p[0] == AT_PHNUM)
            found.count = p[1];
        else if (p[0] == AT_EXECFN)
            found.started_as = reinterpret_cast<const char *>(p[1]);
    }
    return found;
}

}  // namespace

EARLY uint64_t loaded_image_end(const void *phdrs, uint64_t count)
{
    const Elf64_Phdr *ph = static_cast<const Elf64_Phdr *>(phdrs);
    uint64_t end = 0;
    for (uint64_t i = 0; i < count; i++) {
        if (ph[i].p_type != PT_LOAD)
            continue;
        // A sum past 64 bits needs more than any file holds.
        uint64_t last = ph[i].p_offset + ph[i].p_filesz;
        if (last < ph[i].p_offset)
            return UINT64_MAX;
        if (last > end)
            end = last;
    }
    return end;
}

// Called by hfx_entry with the process's first stack.  A file that cannot
// be opened is not judged here: the later checks and the kernel's own
// faults are all that is left then.
extern "C" EARLY void hfx_check_own_size(const uint64_t *stack)
{
    own_headers own = find_headers(stack);
    if (!own.phdrs)
        return;
    long fd = open_own_file(own.started_as);
    if (fd < 0)
        return;
    struct stat st;
    long got = raw_syscall(SYS_fstat, fd, reinterpret_cast<long>(&st), 0);
    raw_syscall(SYS_close, fd, 0, 0);
    uint64_t need = loaded_image_end(own.phdrs, own.count);
    if (got == 0 && static_cast<uint64_t>(st.st_size) < need)
        refuse_short(static_cast<uint64_t>(st.st_size), need);
}

// The entry: the first stack's pointer to the check, %rdx (the dynamic
// linker's finaliser, nothing in a static program) kept for _start.
asm(".pushsection " HFX_ENTRY_SECTION ",\"ax\",@progbits\n"
    ".globl hfx_entry\n"
    ".type hfx_entry,@function\n"
    "hfx_entry:\n"
    "    endbr64\n"
    "    mov %rsp, %rbx\n"
    "    mov %rdx, %r12\n"
    "    mov %rsp, %rdi\n"
    "    and $-16, %rsp\n"
    "    call hfx_check_own_size\n"
    "    mov %rbx, %rsp\n"
    "    mov %r12, %rdx\n"
    "    xor %ebx, %ebx\n"
    "    xor %r12d, %r12d\n"
    "    jmp _start\n"
    ".size hfx_entry, .-hfx_entry\n"
    "hfx_entry_short_head:\n"
    "    .asciz \"\\nThe installer file is shorter than its image: it is incomplete (\"\n"
    "hfx_entry_short_of:\n"
    "    .asciz \" of \"\n"
    "hfx_entry_short_tail:\n"
    "    .asciz \" bytes).\\nContact your support representative for assistance.\\n\"\n"
    "hfx_entry_proc_exe:\n"
    "    .asciz \"/proc/self/exe\"\n"
    ".popsection\n");
