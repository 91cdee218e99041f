/*
 * Decodes a delta one segment at a time. For each segment it finds the extent of the next frame,
 * checks the size its header states against the segment's size, reads that segment's window of the
 * original by offset, sets it as the decoder's prefix, decodes into the segment buffer and then
 * hands the segment to the taker in pieces. The zstd context and both buffers are thread-local,
 * made on first use and kept until release_delta_buffers empties them. The frames must cover the
 * stored bytes exactly: a missing frame or bytes left over count as damage.
 */
#include "payload/delta_frames.h"

#include <cerrno>
#include <memory>
#include <new>
#include <unistd.h>
#include <zstd.h>

#include "payload/image.h"

namespace
{

// Lets unique_ptr free the zstd context with ZSTD_freeDCtx rather than delete.
struct decoder_free {
    void operator()(ZSTD_DCtx *decoder) const { ZSTD_freeDCtx(decoder); }
};

struct delta_buffers {
    std::unique_ptr<ZSTD_DCtx, decoder_free> decoder;
    std::unique_ptr<unsigned char[]> window;   // the original's part a segment is made against
    std::unique_ptr<unsigned char[]> segment;  // one segment of content
};

// A window runs from one segment before the segment's start to two segments after it, so at most 3
// × 8 MiB = 24 MiB; with the 8 MiB segment buffer that makes the 32 MiB the header names.
constexpr uint64_t k_window_max = 3 * HFX_DELTA_SEGMENT;
constexpr uint64_t k_piece_max = 65536;

// Thread-local, so each thread decodes with its own context and buffers and nothing is shared
// between threads.
thread_local delta_buffers t_buffers;

// This thread's buffers, made once; false when memory runs out.
bool buffers_ready(void)
{
    delta_buffers &b = t_buffers;
    if (!b.decoder) {
        b.decoder.reset(ZSTD_createDCtx());
        // Frames asking for a window beyond 2^25 bytes are refused. If the limit cannot be set the
        // context is dropped, so this call reports false and the next one tries again; each member
        // is made only while it is still null.
        if (b.decoder && ZSTD_isError(ZSTD_DCtx_setParameter(b.decoder.get(), ZSTD_d_windowLogMax,
                                                             HFX_DELTA_WINDOW_LOG)))
            b.decoder.reset();
    }
    if (!b.window)
        b.window.reset(new (std::nothrow) unsigned char[k_window_max]);
    if (!b.segment)
        b.segment.reset(new (std::nothrow) unsigned char[HFX_DELTA_SEGMENT]);
    return b.decoder && b.window && b.segment;
}

// Reads [from, to) of the original into the window buffer; false (errno
// set) when it does not give all of it.
bool read_window(int reference, delta_window window)
{
    unsigned char *into = t_buffers.window.get();
    // pread may return fewer bytes than asked, so the loop continues from where it got to; reading
    // by offset leaves the descriptor's position alone.
    for (uint64_t at = window.from; at < window.to;) {
        ssize_t n =
            pread(reference, into + (at - window.from), window.to - at, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A zero-byte read means the file ended before window.to; ENODATA gives the caller a
            // reason to report.
            if (n == 0)
                errno = ENODATA;  // the original shrank under us
            return false;
        }
        at += static_cast<uint64_t>(n);
    }
    return true;
}

delta_decoding hand_over(const unsigned char *content, uint64_t size, const delta_taker &take)
{
    for (uint64_t done = 0; done < size;) {
        // Example: an 8 MiB segment (8388608 bytes) goes over in 128 pieces of 65536; a last
        // segment of 100000 bytes goes over as 65536 and then 34464.
        uint64_t length = size - done < k_piece_max ? size - done : k_piece_max;
        if (!take(content + done, static_cast<size_t>(length)))
            return DELTA_STOPPED;
        done += length;
    }
    return DELTA_DONE;
}

// Decodes the frame at the front of [stored, stored + left) into segment
// `index`, of `size` bytes; the frame's length in *used.
delta_decoding decode_segment(const unsigned char *stored, uint64_t left, uint64_t index,
                              uint64_t size, int reference, uint64_t reference_size, size_t *used)
{
    // The frame's length is taken from its own header and blocks; it is an error when the frame
    // runs past the `left` bytes.
    size_t frame = ZSTD_findFrameCompressedSize(stored, left);
    if (ZSTD_isError(frame))
        return DELTA_DAMAGED;
    unsigned long long stated = ZSTD_getFrameContentSize(stored, frame);
    // A frame without a stated size, or with any other size, is rejected before the original is
    // read.
    if (stated != size)
        return DELTA_DAMAGED;
    // Segments past the end of the original get an empty window: with a 5 MiB original, segment 1
    // (starting at 8 MiB) has from = to = 5 MiB.
    delta_window window = delta_window_of(index, reference_size);
    if (!read_window(reference, window))
        return DELTA_UNREADABLE;
    ZSTD_DCtx *decoder = t_buffers.decoder.get();
    // Resets the session only, which keeps the window-log limit set at creation; the prefix from
    // refPrefix serves the next frame only, so it is set again for each segment.
    ZSTD_DCtx_reset(decoder, ZSTD_reset_session_only);
    if (ZSTD_isError(ZSTD_DCtx_refPrefix(decoder, t_buffers.window.get(), window.to - window.from)))
        return DELTA_DAMAGED;
    size_t got = ZSTD_decompressDCtx(decoder, t_buffers.segment.get(), size, stored, frame);
    // The segment buffer holds exactly `size` bytes, and anything other than `size` decoded bytes
    // is damage.
    if (ZSTD_isError(got) || got != size)
        return DELTA_DAMAGED;
    *used = frame;
    return DELTA_DONE;
}

}  // namespace

delta_decoding decode_delta_frames(const unsigned char *stored, uint64_t stored_size,
                                   uint64_t content_size, int reference, uint64_t reference_size,
                                   const delta_taker &take)
{
    if (!buffers_ready()) {
        errno = ENOMEM;
        return DELTA_UNREADABLE;
    }
    uint64_t at = 0;
    // Content of 20 MiB gives segments 0, 1 and 2 of 8, 8 and 4 MiB; content of 0 bytes gives no
    // segment, so the stored bytes must then be empty.
    for (uint64_t index = 0; index * HFX_DELTA_SEGMENT < content_size; index++) {
        uint64_t begin = index * HFX_DELTA_SEGMENT;
        uint64_t size =
            content_size - begin < HFX_DELTA_SEGMENT ? content_size - begin : HFX_DELTA_SEGMENT;
        size_t used = 0;
        // The frames ran out before the content did.
        if (at >= stored_size)
            return DELTA_DAMAGED;
        delta_decoding result = decode_segment(stored + at, stored_size - at, index, size,
                                               reference, reference_size, &used);
        if (result != DELTA_DONE)
            return result;
        at += used;
        // Each segment is handed over only after its frame decodes whole, but a later frame can
        // still turn out damaged after earlier pieces were taken.
        result = hand_over(t_buffers.segment.get(), size, take);
        if (result != DELTA_DONE)
            return result;
    }
    // Bytes after the last frame are no part of the file.
    return at == stored_size ? DELTA_DONE : DELTA_DAMAGED;
}

void release_delta_buffers(void)
{
    // Assigning an empty set destroys the old context and buffers; the next decode makes them
    // again.
    t_buffers = delta_buffers{};
}
