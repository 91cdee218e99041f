/*
 * Stores a file as zstd frames, one per HFX_DELTA_SEGMENT bytes of content, each compressed with a
 * window of the original as its prefix, and proves the result decodes. encode_delta opens the
 * content and the original, write_frames reads each segment and its window with pread and writes
 * one frame after another, checksumming both what was read and what was written. The original is
 * then checksummed whole again and must still match the size and checksum measured for the entry.
 * Finally proven_content maps the written frames and decodes them against the original with
 * decode_delta_frames, whose content checksum must equal the one taken while writing.
 */
#include "delta_encode.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "common/fd_io.h"
#include "errors.h"
#include "fsutil.h"
#include "interrupt.h"
#include "payload/delta_frames.h"
#include "payload/image.h"

namespace hfxgen
{

namespace fs = std::filesystem;

namespace
{

// Deleter for the compression context, so it is freed on every exit, thrown errors included.
struct FreeContext {
    void operator()(ZSTD_CCtx *context) const { ZSTD_freeCCtx(context); }
};

// Turns a zstd error code into an Error naming the source file; non-error results pass through.
void check(size_t result, const FileEntry &file)
{
    if (ZSTD_isError(result))
        throw Error("cannot store \"" + file.source.string() +
                    "\" as a delta: " + ZSTD_getErrorName(result));
}

// Reads exactly `length` bytes at `offset`, or throws: a short read means
// the file changed under the build.
void pread_exactly(int fd, unsigned char *into, uint64_t length, uint64_t offset,
                   const fs::path &path)
{
    // Partial reads are accumulated and EINTR is retried; a read of 0 bytes before `length` means
    // the file is now shorter than measured.
    for (uint64_t done = 0; done < length;) {
        ssize_t n = pread(fd, into + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error(with_errno("cannot read \"" + path.string() + "\"", errno));
        if (n == 0)
            throw Error("\"" + path.string() + "\" changed while it was read");
        done += static_cast<uint64_t>(n);
    }
}

// Unlike compress.cc's encoder, no pledged source size is set: each segment is one ZSTD_compress2
// call whose size zstd already knows.
std::unique_ptr<ZSTD_CCtx, FreeContext> delta_encoder(const FileEntry &file)
{
    std::unique_ptr<ZSTD_CCtx, FreeContext> context(ZSTD_createCCtx());
    if (!context)
        throw Error("out of memory storing \"" + file.source.string() + "\" as a delta");
    ZSTD_CCtx *c = context.get();
    check(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, kDeltaLevel), file);
    check(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, HFX_DELTA_WINDOW_LOG), file);
    check(ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1), file);
    // The installer checks every file by its checksum already.
    check(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 0), file);
    return context;
}

// Encodes every segment of the content into `output`.
PackedDelta write_frames(const FileEntry &file, int content, int original, int output,
                         const fs::path &out)
{
    std::unique_ptr<ZSTD_CCtx, FreeContext> context = delta_encoder(file);
    // `window` holds three segments, so the part of the original read for any segment (part.to -
    // part.from bytes) must not exceed 3 * HFX_DELTA_SEGMENT.
    std::vector<unsigned char> segment(HFX_DELTA_SEGMENT), window(3 * HFX_DELTA_SEGMENT);
    // ZSTD_compressBound gives the worst-case frame size for a full segment, so one ZSTD_compress2
    // call always fits in `frame`.
    std::vector<unsigned char> frame(ZSTD_compressBound(HFX_DELTA_SEGMENT));
    ChecksumFeed content_sum, frames_sum;
    uint64_t reference_size = file.delta->reference_size;
    // With segment S and a content of 2.5 S, indices 0, 1 and 2 run, the last reading 0.5 S; an
    // empty content writes no frame at all.
    for (uint64_t index = 0; index * HFX_DELTA_SEGMENT < file.size; index++) {
        throw_if_interrupted();
        uint64_t begin = index * HFX_DELTA_SEGMENT;
        uint64_t size = std::min<uint64_t>(HFX_DELTA_SEGMENT, file.size - begin);
        pread_exactly(content, segment.data(), size, begin, file.source);
        content_sum.add(segment.data(), size);
        delta_window part = delta_window_of(index, reference_size);
        pread_exactly(original, window.data(), part.to - part.from, part.from, file.delta_from);
        // Resetting the session only keeps the parameters set in delta_encoder; the prefix must be
        // referenced again for each segment, since zstd uses a referenced prefix for the next
        // frame only.
        check(ZSTD_CCtx_reset(context.get(), ZSTD_reset_session_only), file);
        check(ZSTD_CCtx_refPrefix(context.get(), window.data(), part.to - part.from), file);
        size_t made =
            ZSTD_compress2(context.get(), frame.data(), frame.size(), segment.data(), size);
        check(made, file);
        if (!write_all(output, frame.data(), made))
            throw Error(with_errno("cannot write \"" + out.string() + "\"", errno));
        // The frames' checksum length is the total size of `out`, which proven_content maps.
        frames_sum.add(frame.data(), made);
    }
    return {content_sum.result(), frames_sum.result()};
}

// munmap needs the length, so the deleter carries the size that was mapped.
struct Unmap {
    size_t size;
    void operator()(void *at) const { munmap(at, size); }
};

// Decodes the frames at `path` as an installer would; the content's checksum.
Checksum proven_content(const FileEntry &file, const fs::path &path, uint64_t frames_size,
                        int original)
{
    unique_fd frames = open_or_throw(path, O_RDONLY);
    void *at = mmap(nullptr, frames_size, PROT_READ, MAP_PRIVATE, frames.fd, 0);
    if (at == MAP_FAILED)
        throw Error(with_errno("cannot read \"" + path.string() + "\"", errno));
    std::unique_ptr<void, Unmap> mapped(at, Unmap{frames_size});
    ChecksumFeed content;
    // Decoding is given the original's descriptor and its reference size; each decoded piece is
    // fed into the content checksum.
    delta_decoding result = decode_delta_frames(static_cast<const unsigned char *>(at), frames_size,
                                                file.size, original, file.delta->reference_size,
                                                [&](const unsigned char *data, size_t length) {
                                                    content.add(data, length);
                                                    return 1;
                                                });
    // An unreadable original is reported with errno as a read error, any other failure as a delta
    // that does not decode.
    if (result == DELTA_UNREADABLE)
        throw Error(with_errno("cannot read \"" + file.delta_from.string() + "\"", errno));
    if (result != DELTA_DONE)
        throw Error("the delta of \"" + file.source.string() + "\" does not decode");
    return content.result();
}

}  // namespace

PackedDelta encode_delta(const FileEntry &file, const fs::path &out)
{
    unique_fd content = open_or_throw(file.source, O_RDONLY | O_NONBLOCK);
    unique_fd original = open_or_throw(file.delta_from, O_RDONLY | O_NONBLOCK);
    PackedDelta packed;
    {
        // A fresh name in a directory of this run: nothing there to replace.
        unique_fd output = open_or_throw(out, O_WRONLY | O_CREAT | O_EXCL);
        packed = write_frames(file, content.fd, original.fd, output.fd, out);
        close_or_throw(output, out);
    }
    Checksum original_now;
    // The frames were made from the original as read just now; it must still have the checksum and
    // size measured when the manifest was loaded, or the installer would be rebuilding from a
    // different original.
    if (lseek(original.fd, 0, SEEK_SET) != 0 || !checksum_fd(original.fd, original_now) ||
        original_now.value != file.delta->reference_checksum ||
        original_now.length != file.delta->reference_size)
        throw Error("\"" + file.delta_from.string() + "\" changed while it was read");
    Checksum decoded = proven_content(file, out, packed.frames.length, original.fd);
    // The decoded content must match both the checksum taken while writing and the size from the
    // manifest.
    if (decoded.value != packed.content.value || decoded.length != file.size)
        throw Error("\"" + file.source.string() + "\" changed while it was read");
    release_delta_buffers();
    return packed;
}

}  // namespace hfxgen
