#include "payload/content.h"

#include <algorithm>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zstd.h>

#include "payload/crc.h"
#include "payload/delta.h"
#include "payload/image.h"
#include "payload/stored_pages.h"

namespace
{

constexpr uint64_t k_piece_max = HFX_CONTENT_PIECE_MAX;

// Hands back the pages of stored bytes as soon as they are used, a few MiB
// at a time (stored_pages.h): a file of any size then keeps no more of the
// image resident than that.
void note_consumed(const unsigned char *data, uint64_t length)
{
    uintptr_t from = reinterpret_cast<uintptr_t>(data);
    note_read(from, from + length);
}

content_result raw_for_each(const fileDef *file, const content_taker &take)
{
    for (uint32_t i = 0; i < file->num_chunks; i++) {
        const chunk *piece = file->chunks[i];
        for (uint64_t done = 0; done < piece->size;) {
            uint64_t left = piece->size - done;
            size_t length = static_cast<size_t>(left < k_piece_max ? left : k_piece_max);
            if (!take(piece->data + done, length))
                return CONTENT_STOPPED;
            note_consumed(piece->data + done, length);
            done += length;
        }
    }
    return CONTENT_DONE;
}

struct decoder_free {
    void operator()(ZSTD_DCtx *decoder) const { ZSTD_freeDCtx(decoder); }
};

ZSTD_DCtx *make_decoder(void)
{
    ZSTD_DCtx *decoder = ZSTD_createDCtx();
    if (decoder && ZSTD_isError(ZSTD_DCtx_setParameter(decoder, ZSTD_d_windowLogMax,
                                                       HFX_ZSTD_WINDOW_LOG_MAX))) {
        ZSTD_freeDCtx(decoder);
        return nullptr;
    }
    return decoder;
}

// This thread's decoder, made once; null when memory runs out.
ZSTD_DCtx *thread_decoder(void)
{
    thread_local std::unique_ptr<ZSTD_DCtx, decoder_free> decoder;
    if (!decoder)
        decoder.reset(make_decoder());
    return decoder.get();
}

// Decodes until `in` is used up and the decoder holds nothing more.
// `ended` tells whether the frame is complete.  Output beyond `expected`
// (the frame header's size) is damage: decoding stops there, whatever the
// rest of the frame would make.
content_result decode_input(ZSTD_DCtx *decoder, ZSTD_inBuffer &in, const content_taker &take,
                            uint64_t expected, uint64_t &produced, bool &ended)
{
    thread_local std::vector<unsigned char> buffer(HFX_CONTENT_PIECE_MAX);
    for (;;) {
        ZSTD_outBuffer out = {buffer.data(), buffer.size(), 0};
        size_t left = ZSTD_decompressStream(decoder, &out, &in);
        if (ZSTD_isError(left))
            return CONTENT_DAMAGED;
        ended = left == 0;
        produced += out.pos;
        if (produced > expected)
            return CONTENT_DAMAGED;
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

// hfxgen writes every frame with its content's size, never an empty one
// (an empty file has no chunks), and no content beyond what an image holds.
bool frame_size_plausible(uint64_t size)
{
    return size > 0 && size <= k_payload_size_max;
}

// A file no larger than the window bound, stored in one piece, is decoded in
// one call straight into a buffer of the whole file's size bound: no copy
// out of the decoder's window, and no more memory than streaming takes.
struct whole_file {
    uint64_t size, stored;
};

bool decodes_whole(const fileDef *file, whole_file *whole)
{
    if (file->num_chunks == 0 || delta_of(file))
        return false;
    whole->size = content_size(file);
    return whole->size > 0 && whole->size <= k_whole_max && stored_stretch(file, &whole->stored);
}

content_result decode_into(ZSTD_DCtx *decoder, const fileDef *file, const whole_file &whole,
                           unsigned char *out)
{
    if (!decoder || !out)
        return CONTENT_DAMAGED;
    size_t got = ZSTD_decompressDCtx(decoder, out, whole.size, file->chunks[0]->data, whole.stored);
    return ZSTD_isError(got) || got != whole.size ? CONTENT_DAMAGED : CONTENT_DONE;
}

content_result hand_over(const unsigned char *content, uint64_t size, const content_taker &take)
{
    for (uint64_t done = 0; done < size;) {
        uint64_t length = size - done < k_piece_max ? size - done : k_piece_max;
        if (!take(content + done, static_cast<size_t>(length)))
            return CONTENT_STOPPED;
        done += length;
    }
    return CONTENT_DONE;
}

typedef std::unique_ptr<unsigned char[]> whole_buffer;

// This thread's buffer for whole files; null when memory runs out.
whole_buffer &thread_whole_buffer(void)
{
    thread_local whole_buffer whole;
    if (!whole)
        whole.reset(new (std::nothrow) unsigned char[k_whole_max]);
    return whole;
}

// Reading ahead (content_read_ahead()): the next files of the table decoded
// on threads of their own, each into a buffer of its own, while the caller
// uses this one's content.  Two at once keep both processors of a small
// machine decoding while the caller writes.
constexpr int k_ahead_depth = 2;

struct ahead_slot {
    const fileDef *file = nullptr;  // decoded, or being decoded, into `buffer`
    whole_file whole{};
    content_result result = CONTENT_DAMAGED;
    std::thread worker;
    whole_buffer buffer;
    std::unique_ptr<ZSTD_DCtx, decoder_free> decoder;

    void join(void)
    {
        if (worker.joinable())
            worker.join();
    }
};

struct read_ahead {
    bool on = false;
    ahead_slot slots[k_ahead_depth];
};

// Never destroyed: a run may end while the workers decode.
read_ahead &g_ahead = *new read_ahead;

// Swaps the read-ahead's content of `file` into `into`, with its sizes and
// the decoding's result; false when no slot holds it.
bool ahead_take(const fileDef *file, whole_buffer &into, whole_file *whole, content_result *result)
{
    for (ahead_slot &slot : g_ahead.slots)
        if (g_ahead.on && slot.file == file) {
            slot.join();
            slot.file = nullptr;
            into.swap(slot.buffer);
            *whole = slot.whole;
            *result = slot.result;
            return true;
        }
    return false;
}

bool in_table(const fileDef *file)
{
    return file >= g_files && file < g_files + g_nFiles;
}

void ahead_start(ahead_slot &slot, const fileDef *file)
{
    if (!decodes_whole(file, &slot.whole))
        return;
    if (!slot.buffer)
        slot.buffer.reset(new (std::nothrow) unsigned char[k_whole_max]);
    if (!slot.decoder)
        slot.decoder.reset(make_decoder());
    if (!slot.buffer || !slot.decoder)
        return;
    slot.file = file;
    try {
        slot.worker = std::thread([&slot] {
            slot.result = decode_into(slot.decoder.get(), slot.file, slot.whole, slot.buffer.get());
        });
    } catch (const std::system_error &) {
        slot.file = nullptr;  // no thread: the caller decodes it in turn
    }
}

// Keeps the files after `file` decoding: drops what lies outside that
// window, starts what it lacks.
void ahead_follow(const fileDef *file)
{
    if (!g_ahead.on || !in_table(file))
        return;
    const fileDef *last = file + k_ahead_depth;
    for (ahead_slot &slot : g_ahead.slots)
        if (slot.file && (slot.file <= file || slot.file > last)) {
            slot.join();
            slot.file = nullptr;
        }
    for (const fileDef *next = file + 1; next <= last && in_table(next); next++) {
        bool held = false;
        ahead_slot *free_slot = nullptr;
        for (ahead_slot &slot : g_ahead.slots) {
            held = held || slot.file == next;
            if (!slot.file && !free_slot)
                free_slot = &slot;
        }
        if (!held && free_slot) {
            free_slot->join();
            ahead_start(*free_slot, next);
        }
    }
}

content_result zstd_decode(const fileDef *file, const content_taker &take)
{
    if (file->num_chunks == 0)
        return CONTENT_DONE;
    whole_buffer &buffer = thread_whole_buffer();
    whole_file whole;
    content_result decoded = CONTENT_DAMAGED;
    bool taken = ahead_take(file, buffer, &whole, &decoded);
    ahead_follow(file);
    if (taken || decodes_whole(file, &whole)) {
        if (!taken)
            decoded = decode_into(thread_decoder(), file, whole, buffer.get());
        return decoded == CONTENT_DONE ? hand_over(buffer.get(), whole.size, take) : decoded;
    }
    ZSTD_DCtx *decoder = thread_decoder();
    uint64_t expected = content_size(file);
    if (!decoder || !frame_size_plausible(expected))
        return CONTENT_DAMAGED;
    ZSTD_DCtx_reset(decoder, ZSTD_reset_session_only);
    uint64_t produced = 0;
    bool ended = false;
    for (uint32_t i = 0; i < file->num_chunks; i++) {
        ZSTD_inBuffer in = {file->chunks[i]->data, file->chunks[i]->size, 0};
        if (ended)
            return CONTENT_DAMAGED;
        content_result result = decode_input(decoder, in, take, expected, produced, ended);
        if (result != CONTENT_DONE)
            return result;
        note_consumed(file->chunks[i]->data, file->chunks[i]->size);
    }
    if (!ended || produced != expected)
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

}  // namespace

uint32_t stored_bytes_checksum(const fileDef *file)
{
    uint32_t reg = 0;
    uint64_t length = 0;
    for (uint32_t i = 0; i < file->num_chunks; i++) {
        reg = crc_buf(reg, file->chunks[i]->data, file->chunks[i]->size);
        length += file->chunks[i]->size;
        note_consumed(file->chunks[i]->data, file->chunks[i]->size);
    }
    return crc_finish(reg, length);
}

bool frame_header_sound(const fileDef *file)
{
    if (const delta_record *delta = delta_of(file))
        return file->num_chunks > 0 && frame_size_plausible(delta->content_size);
    return !payload_is_compressed() || file->num_chunks == 0 ||
           frame_size_plausible(content_size(file));
}

bool stored_bytes_proven(const fileDef *file)
{
    const uint32_t *recorded = g_image_index.stored_checksums;
    if (!(payload_is_compressed() || delta_of(file)) || !recorded)
        return false;
    uint32_t expected = recorded[file - g_files];
    if (expected == 0 || stored_bytes_checksum(file) != expected)
        return false;
    release_stored_pages(file);
    return true;
}

void content_read_ahead(bool on)
{
    if (!on)
        for (ahead_slot &slot : g_ahead.slots) {
            slot.join();
            slot.file = nullptr;
        }
    g_ahead.on = on;
}

int payload_is_compressed(void)
{
    return g_image_index.coding == HFX_CODING_ZSTD;
}

const unsigned char *stored_stretch(const fileDef *file, uint64_t *size)
{
    *size = 0;
    if (file->num_chunks == 0)
        return nullptr;
    const unsigned char *start = file->chunks[0]->data;
    for (uint32_t i = 0; i < file->num_chunks; i++) {
        if (file->chunks[i]->data != start + *size)
            return nullptr;
        *size += file->chunks[i]->size;
    }
    return start;
}

uint64_t stored_size(const fileDef *file)
{
    uint64_t total = 0;
    for (uint32_t i = 0; i < file->num_chunks; i++)
        total += file->chunks[i]->size;
    return total;
}

uint64_t content_size(const fileDef *file)
{
    if (const delta_record *delta = delta_of(file))
        return delta->content_size;
    if (!payload_is_compressed())
        return stored_size(file);
    if (file->num_chunks == 0)
        return 0;
    const chunk *first = file->chunks[0];
    unsigned long long size = ZSTD_getFrameContentSize(first->data, first->size);
    // The header's page is handed back with the next batch: asking every
    // file's size (the readme does) must not keep the payload mapped.
    constexpr uint64_t k_longest_frame_header = 18;
    uintptr_t header = reinterpret_cast<uintptr_t>(first->data);
    note_read(header, header + std::min(first->size, k_longest_frame_header));
    if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR)
        return 0;
    return size;
}

content_result content_for_each(const fileDef *file, const content_taker &take)
{
    content_result result = delta_of(file)            ? delta_for_each(file, take)
                            : payload_is_compressed() ? zstd_for_each(file, take)
                                                      : raw_for_each(file, take);
    // Raw bytes and streamed frames were handed back as they were used; a
    // frame decoded whole and a delta's frames are handed back here.
    if (result == CONTENT_DONE && (payload_is_compressed() || delta_of(file)))
        release_stored_pages(file);
    return result;
}
