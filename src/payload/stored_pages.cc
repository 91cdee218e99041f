#include "payload/stored_pages.h"

#include <elf.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

const std::vector<image_segment> &read_only_segments(void)
{
    static const std::vector<image_segment> segments = [] {
        std::vector<image_segment> found;
        auto headers = reinterpret_cast<const ElfW(Phdr) *>(getauxval(AT_PHDR));
        size_t count = getauxval(AT_PHNUM);
        uintptr_t bias = 0;
        for (size_t i = 0; headers && i < count; i++)
            if (headers[i].p_type == PT_PHDR)
                bias = reinterpret_cast<uintptr_t>(headers) - headers[i].p_vaddr;
        for (size_t i = 0; headers && i < count; i++)
            if (headers[i].p_type == PT_LOAD && headers[i].p_flags == PF_R)
                found.push_back({bias + headers[i].p_vaddr,
                                 bias + headers[i].p_vaddr + headers[i].p_filesz,
                                 headers[i].p_offset});
        return found;
    }();
    return segments;
}

namespace
{

// A fault maps the cached pages around it too: a window of them
// (fault-around), or on newer kernels the whole large folio that holds the
// page, up to 2 MiB on x86-64.  The neighbours of a file read are mapped
// with it and would stay mapped, up to a folio a file, if a release stopped
// at the file's own pages: releases cover whole aligned blocks of this size.
constexpr uintptr_t k_fault_window = uintptr_t{2} << 20;

// Hands back every page of the fault windows that hold some of [from, to),
// within the read-only segment that holds the range (whose own pages they
// all are, the kernel mapping each segment by itself).  A page of a file not
// yet read, by this thread or another, is read again from the image when it
// is.
void release_range(uintptr_t from, uintptr_t to)
{
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t window = k_fault_window > page ? k_fault_window : page;
    if (to <= from)
        return;
    for (const image_segment &segment : read_only_segments())
        if (from >= segment.from && to <= segment.to) {
            uintptr_t first = from & ~(window - 1);
            uintptr_t last = (to + window - 1) & ~(window - 1);
            uintptr_t segment_first = segment.from & ~(page - 1);
            uintptr_t segment_last = (segment.to + page - 1) & ~(page - 1);
            first = first < segment_first ? segment_first : first;
            last = last > segment_last ? segment_last : last;
            if (last <= first)
                return;
            madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
            return;
        }
}

// The stored bytes this thread has read and not yet handed back: gathered
// up to 2 MiB, so that a payload of many small files costs one call per
// 2 MiB rather than one per file, and at most that much stays resident.
constexpr uintptr_t k_release_batch = uintptr_t{2} << 20;

struct read_span {
    uintptr_t from = 0, to = 0;
};

}  // namespace

void note_read(uintptr_t from, uintptr_t to)
{
    thread_local read_span pending;
    // Files read one after another lie close together, whichever thread
    // read the ones between; anything farther starts a new span.
    bool near = pending.to > pending.from && from + k_release_batch >= pending.from &&
                from <= pending.to + k_release_batch;
    if (!near) {
        release_range(pending.from, pending.to);
        pending = {from, to};
    } else {
        pending.from = from < pending.from ? from : pending.from;
        pending.to = to > pending.to ? to : pending.to;
    }
    if (pending.to - pending.from >= k_release_batch) {
        release_range(pending.from, pending.to);
        pending = {};
    }
}

void release_stored_pages(const fileDef *file)
{
    uintptr_t from = 0;
    uintptr_t to = 0;
    for (uint32_t i = 0; i < file->num_chunks; i++) {
        uintptr_t start = reinterpret_cast<uintptr_t>(file->chunks[i]->data);
        if (start != to) {
            if (to > from)
                note_read(from, to);
            from = start;
        }
        to = start + file->chunks[i]->size;
    }
    if (to > from)
        note_read(from, to);
}
