#include "payload/content.h"

#include <elf.h>
#include <link.h>
#include <memory>
#include <new>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <zstd.h>

#include "payload/crc.h"
#include "payload/image.h"

namespace
{

struct mapped_range {
    uintptr_t from, to;
};

// The read-only load segments of this program's image: mapped from the file
// and never written, so that a page of them handed back is read again from
// the file unchanged.  (The payload lies in one of them.)
const std::vector<mapped_range> &read_only_segments(void)
{
    static const std::vector<mapped_range> segments = [] {
        std::vector<mapped_range> found;
        auto headers = reinterpret_cast<const ElfW(Phdr) *>(getauxval(AT_PHDR));
        size_t count = getauxval(AT_PHNUM);
        uintptr_t bias = 0;
        for (size_t i = 0; headers && i < count; i++)
            if (headers[i].p_type == PT_PHDR)
                bias = reinterpret_cast<uintptr_t>(headers) - headers[i].p_vaddr;
        for (size_t i = 0; headers && i < count; i++)
            if (headers[i].p_type == PT_LOAD && headers[i].p_flags == PF_R)
                found.push_back(
                    {bias + headers[i].p_vaddr, bias + headers[i].p_vaddr + headers[i].p_filesz});
        return found;
    }();
    return segments;
}

// Hands back every page that holds some of [from, to), when the range lies in
// one read-only segment (whose own pages they all are, the kernel mapping
// each segment by itself).  A page of a file not yet read, by this thread or
// another, is read again from the image when it is.
void release_range(uintptr_t from, uintptr_t to)
{
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    if (to <= from)
        return;
    for (const mapped_range &segment : read_only_segments())
        if (from >= segment.from && to <= segment.to) {
            uintptr_t first = from & ~(page - 1);
            uintptr_t last = (to + page - 1) & ~(page - 1);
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

// Notes the stored bytes of `file` as read, a piece of memory at a time.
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

constexpr uint64_t k_piece_max = HFX_CONTENT_PIECE_MAX;

content_result raw_for_each(const fileDef *file, const content_taker &take)
{
    for (uint32_t i = 0; i < file->num_chunks; i++) {
        const chunk *piece = file->chunks[i];
        for (uint64_t done = 0; done < piece->size;) {
            uint64_t left = piece->size - done;
            size_t length = static_cast<size_t>(left < k_piece_max ? left : k_piece_max);
            if (!take(piece->data + done, length))
                return CONTENT_STOPPED;
            done += length;
        }
    }
    return CONTENT_DONE;
}

struct decoder_free {
    void operator()(ZSTD_DCtx *decoder) const { ZSTD_freeDCtx(decoder); }
};

// This thread's decoder, made once; null when memory runs out.
ZSTD_DCtx *thread_decoder(void)
{
    thread_local std::unique_ptr<ZSTD_DCtx, decoder_free> decoder;
    if (!decoder) {
        decoder.reset(ZSTD_createDCtx());
        if (decoder && ZSTD_isError(ZSTD_DCtx_setParameter(decoder.get(), ZSTD_d_windowLogMax,
                                                           HFX_ZSTD_WINDOW_LOG_MAX)))
            decoder.reset();
    }
    return decoder.get();
}

// Decodes until `in` is used up and the decoder holds nothing more.
// `ended` tells whether the frame is complete.
content_result decode_input(ZSTD_DCtx *decoder, ZSTD_inBuffer &in, const content_taker &take,
                            uint64_t &produced, bool &ended)
{
    thread_local std::vector<unsigned char> buffer(HFX_CONTENT_PIECE_MAX);
    for (;;) {
        ZSTD_outBuffer out = {buffer.data(), buffer.size(), 0};
        size_t left = ZSTD_decompressStream(decoder, &out, &in);
        if (ZSTD_isError(left))
            return CONTENT_DAMAGED;
        ended = left == 0;
        produced += out.pos;
        if (out.pos > 0 && !take(buffer.data(), out.pos))
            return CONTENT_STOPPED;
        if (ended)  // bytes after the frame are no part of it
            return in.pos < in.size ? CONTENT_DAMAGED : CONTENT_DONE;
        // A full buffer may leave decoded bytes behind: ask again.
        if (in.pos == in.size && out.pos < out.size)
            return CONTENT_DONE;
    }
}

constexpr uint64_t k_whole_max = uint64_t{1} << HFX_ZSTD_WINDOW_LOG_MAX;

// The stored bytes of `file` when its chunks lie end to end in memory (as
// the generator lays out every file), else 0.
uint64_t contiguous_stored_size(const fileDef *file)
{
    uint64_t total = file->chunks[0]->size;
    for (uint32_t i = 1; i < file->num_chunks; i++) {
        if (file->chunks[i]->data != file->chunks[i - 1]->data + file->chunks[i - 1]->size)
            return 0;
        total += file->chunks[i]->size;
    }
    return total;
}

// A file no larger than the window bound, stored in one piece, is decoded in
// one call straight into this thread's buffer: no copy out of the decoder's
// window, and no more memory than streaming takes for it.
content_result decode_whole(ZSTD_DCtx *decoder, const fileDef *file, uint64_t size, uint64_t stored,
                            const content_taker &take)
{
    thread_local std::unique_ptr<unsigned char[]> whole;
    if (!whole)
        whole.reset(new (std::nothrow) unsigned char[k_whole_max]);
    if (!whole)
        return CONTENT_DAMAGED;
    size_t got = ZSTD_decompressDCtx(decoder, whole.get(), size, file->chunks[0]->data, stored);
    if (ZSTD_isError(got) || got != size)
        return CONTENT_DAMAGED;
    for (uint64_t done = 0; done < size;) {
        uint64_t length = size - done < k_piece_max ? size - done : k_piece_max;
        if (!take(whole.get() + done, static_cast<size_t>(length)))
            return CONTENT_STOPPED;
        done += length;
    }
    return CONTENT_DONE;
}

content_result zstd_decode(const fileDef *file, const content_taker &take)
{
    if (file->num_chunks == 0)
        return CONTENT_DONE;
    ZSTD_DCtx *decoder = thread_decoder();
    if (!decoder)
        return CONTENT_DAMAGED;
    uint64_t size = content_size(file);
    uint64_t stored = contiguous_stored_size(file);
    if (size > 0 && size <= k_whole_max && stored > 0)
        return decode_whole(decoder, file, size, stored, take);
    ZSTD_DCtx_reset(decoder, ZSTD_reset_session_only);
    uint64_t produced = 0;
    bool ended = false;
    for (uint32_t i = 0; i < file->num_chunks; i++) {
        ZSTD_inBuffer in = {file->chunks[i]->data, file->chunks[i]->size, 0};
        if (ended)
            return CONTENT_DAMAGED;
        content_result result = decode_input(decoder, in, take, produced, ended);
        if (result != CONTENT_DONE)
            return result;
    }
    if (!ended || produced != size)
        return CONTENT_DAMAGED;
    return CONTENT_DONE;
}

// Start-up skips decoding a file whose frame has the checksum hfxgen
// recorded, so the content is checked here, on its way to its use.
content_result zstd_for_each(const fileDef *file, const content_taker &take)
{
    uint32_t reg = 0;
    uint64_t length = 0;
    content_result result = zstd_decode(file, [&](const unsigned char *data, size_t size) {
        reg = crc_buf(reg, data, size);
        length += size;
        return take(data, size);
    });
    if (result == CONTENT_DONE && !checksums_match(file->checksum, crc_finish(reg, length)))
        return CONTENT_DAMAGED;
    return result;
}

uint32_t stored_checksum(const fileDef *file)
{
    uint32_t reg = 0;
    uint64_t length = 0;
    for (uint32_t i = 0; i < file->num_chunks; i++) {
        reg = crc_buf(reg, file->chunks[i]->data, file->chunks[i]->size);
        length += file->chunks[i]->size;
    }
    return crc_finish(reg, length);
}

}  // namespace

bool stored_bytes_proven(const fileDef *file)
{
    const uint32_t *recorded = g_image_index.stored_checksums;
    if (!payload_is_compressed() || !recorded)
        return false;
    uint32_t expected = recorded[file - g_files];
    if (expected == 0 || stored_checksum(file) != expected)
        return false;
    release_stored_pages(file);
    return true;
}

int payload_is_compressed(void)
{
    return g_image_index.coding == HFX_CODING_ZSTD;
}

uint64_t content_size(const fileDef *file)
{
    if (!payload_is_compressed()) {
        uint64_t total = 0;
        for (uint32_t i = 0; i < file->num_chunks; i++)
            total += file->chunks[i]->size;
        return total;
    }
    if (file->num_chunks == 0)
        return 0;
    unsigned long long size =
        ZSTD_getFrameContentSize(file->chunks[0]->data, file->chunks[0]->size);
    if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR)
        return 0;
    return size;
}

content_result content_for_each(const fileDef *file, const content_taker &take)
{
    content_result result =
        payload_is_compressed() ? zstd_for_each(file, take) : raw_for_each(file, take);
    if (result == CONTENT_DONE)
        release_stored_pages(file);
    return result;
}
