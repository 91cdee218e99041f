#include "compress.h"

#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include "checksum.h"
#include "common/fd_io.h"
#include "common/parallel.h"
#include "delta_encode.h"
#include "errors.h"
#include "fsutil.h"
#include "interrupt.h"
#include "payload/image.h"

namespace hfxgen
{

namespace fs = std::filesystem;

namespace
{

constexpr std::string_view kPackedPrefix = "payload";
constexpr std::string_view kPackedSuffix = ".zst";

struct FreeContext {
    void operator()(ZSTD_CCtx *context) const { ZSTD_freeCCtx(context); }
};

void check(size_t result, const FileEntry &file)
{
    if (ZSTD_isError(result))
        throw Error("cannot compress \"" + file.source.string() +
                    "\": " + ZSTD_getErrorName(result) +
                    (ZSTD_getErrorCode(result) == ZSTD_error_srcSize_wrong
                         ? " (the file changed while it was read)"
                         : ""));
}

std::unique_ptr<ZSTD_CCtx, FreeContext> encoder(const FileEntry &file, int level)
{
    std::unique_ptr<ZSTD_CCtx, FreeContext> context(ZSTD_createCCtx());
    if (!context)
        throw Error("out of memory compressing \"" + file.source.string() + "\"");
    // Levels up to 19 keep the window within HFX_ZSTD_WINDOW_LOG_MAX (the
    // manifest allows no more).
    check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level), file);
    // The installer checks every file by its checksum already.
    check(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 0), file);
    check(ZSTD_CCtx_setPledgedSrcSize(context.get(), file.size), file);
    return context;
}

// Fills `buffer` from `fd`; fewer bytes only at the end.
size_t read_or_throw(int fd, std::vector<char> &buffer, const fs::path &path)
{
    throw_if_interrupted();
    ssize_t n = read_full(fd, buffer.data(), buffer.size());
    if (n < 0)
        throw Error(with_errno("cannot read \"" + path.string() + "\"", errno));
    return static_cast<size_t>(n);
}

// The checksums (and lengths) of what was read and of the frame written.
struct Packed {
    Checksum content, frame;
};

// Streams `file` through the encoder into `out`.
Packed compress_file(const FileEntry &file, int level, const fs::path &out)
{
    std::unique_ptr<ZSTD_CCtx, FreeContext> context = encoder(file, level);
    unique_fd input = open_or_throw(file.source, O_RDONLY | O_NONBLOCK);
    // A fresh name in a directory of this run: nothing there to replace.
    unique_fd output = open_or_throw(out, O_WRONLY | O_CREAT | O_EXCL);
    std::vector<char> in_buffer(ZSTD_CStreamInSize());
    std::vector<char> out_buffer(ZSTD_CStreamOutSize());
    ChecksumFeed content, frame;
    for (bool last = false; !last;) {
        size_t got = read_or_throw(input.fd, in_buffer, file.source);
        content.add(in_buffer.data(), got);
        last = got == 0;
        ZSTD_inBuffer in = {in_buffer.data(), got, 0};
        for (bool done = false; !done;) {
            ZSTD_outBuffer piece = {out_buffer.data(), out_buffer.size(), 0};
            size_t left = ZSTD_compressStream2(context.get(), &piece, &in,
                                               last ? ZSTD_e_end : ZSTD_e_continue);
            check(left, file);
            if (!write_all(output.fd, out_buffer.data(), piece.pos))
                throw Error(with_errno("cannot write \"" + out.string() + "\"", errno));
            frame.add(out_buffer.data(), piece.pos);
            done = last ? left == 0 : in.pos == in.size;
        }
    }
    close_or_throw(output, out);
    return {content.result(), frame.result()};
}

struct FreeDecoder {
    void operator()(ZSTD_DCtx *decoder) const { ZSTD_freeDCtx(decoder); }
};

// Decodes the frame written at `path` as an installer does, within its
// window bound; returns the checksum of the content it gives.  Installers
// check a compressed file at start-up by its frame's checksum alone, so the
// frame must be proven here to give the content.
Checksum decoded_checksum(const FileEntry &file, const fs::path &path)
{
    std::unique_ptr<ZSTD_DCtx, FreeDecoder> decoder(ZSTD_createDCtx());
    if (!decoder || ZSTD_isError(ZSTD_DCtx_setParameter(decoder.get(), ZSTD_d_windowLogMax,
                                                        HFX_ZSTD_WINDOW_LOG_MAX)))
        throw Error("out of memory compressing \"" + file.source.string() + "\"");
    unique_fd input = open_or_throw(path, O_RDONLY);
    std::vector<char> in_buffer(ZSTD_DStreamInSize());
    std::vector<char> out_buffer(ZSTD_DStreamOutSize());
    ChecksumFeed content;
    bool ended = false;
    for (size_t got = 1; got > 0;) {
        got = read_or_throw(input.fd, in_buffer, path);
        if (ended && got > 0)
            throw Error("\"" + path.string() + "\" holds bytes after its frame");
        ZSTD_inBuffer in = {in_buffer.data(), got, 0};
        // A full output buffer may leave decoded bytes behind: ask again.
        for (bool drained = ended; !drained;) {
            ZSTD_outBuffer piece = {out_buffer.data(), out_buffer.size(), 0};
            size_t left = ZSTD_decompressStream(decoder.get(), &piece, &in);
            if (ZSTD_isError(left))
                throw Error("\"" + path.string() +
                            "\" does not decode: " + ZSTD_getErrorName(left));
            content.add(out_buffer.data(), piece.pos);
            ended = left == 0;
            if (ended && in.pos < in.size)
                throw Error("\"" + path.string() + "\" holds bytes after its frame");
            drained = ended || (in.pos == in.size && piece.pos < piece.size);
        }
    }
    if (!ended)
        throw Error("\"" + path.string() + "\" ends within its frame");
    return content.result();
}

}  // namespace

void check_packed_content(const FileEntry &file)
{
    // A checksum set by hand was never measured: nothing to compare.
    if (!file.packed.empty() && !file.checksum_override &&
        file.packed_content_checksum != file.content_checksum)
        throw Error("\"" + file.source.string() + "\" changed while it was read");
}

bool has_deltas(const Manifest &manifest)
{
    return std::any_of(manifest.files.begin(), manifest.files.end(),
                       [](const FileEntry &file) { return file.delta.has_value(); });
}

bool records_stored_checksums(const Manifest &manifest)
{
    return manifest.patch.compression == Compression::zstd || has_deltas(manifest);
}

uint32_t recorded_stored_checksum(const Manifest &manifest, const FileEntry &file)
{
    if (manifest.patch.compression != Compression::zstd && !file.delta)
        return 0;
    // An empty file has no frame: its stored bytes are no bytes.
    const uint32_t none = checksum_bytes("").value;
    uint32_t content = file.packed.empty() ? none : file.packed_content_checksum;
    uint32_t stored = file.packed.empty() ? none : file.packed_checksum;
    return file.checksum() == content ? stored : 0;
}

std::string packed_name(size_t index)
{
    return std::string(kPackedPrefix) + std::to_string(index + 1) + std::string(kPackedSuffix);
}

bool is_packed_name(const std::string &name)
{
    std::string_view view(name);
    if (!view.starts_with(kPackedPrefix) || !view.ends_with(kPackedSuffix))
        return false;
    std::string_view digits = view.substr(kPackedPrefix.size(), view.size() - kPackedPrefix.size() -
                                                                    kPackedSuffix.size());
    return !digits.empty() &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace
{

// The stored form of `file` at `packed`: a delta against its original, or
// one frame of its own.
void pack_file(FileEntry &file, int level)
{
    if (file.delta) {
        PackedDelta delta = encode_delta(file, file.packed);
        file.packed_size = delta.frames.length;
        file.packed_checksum = delta.frames.value;
        file.packed_content_checksum = delta.content.value;
        return;
    }
    Packed packed = compress_file(file, level, file.packed);
    Checksum decoded = decoded_checksum(file, file.packed);
    if (packed.content.length != file.size || decoded.length != file.size ||
        decoded.value != packed.content.value)
        throw Error("\"" + file.source.string() + "\" changed while it was read");
    file.packed_size = packed.frame.length;
    file.packed_checksum = packed.frame.value;
    file.packed_content_checksum = packed.content.value;
}

}  // namespace

void compress_payload(Manifest &manifest, const fs::path &dir, unsigned jobs)
{
    bool zstd = manifest.patch.compression == Compression::zstd;
    // The largest first, so that no thread is left with a big one at the end.
    std::vector<size_t> order;
    for (size_t i = 0; i < manifest.files.size(); i++)
        if (manifest.files[i].size > 0 && (zstd || manifest.files[i].delta))
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return manifest.files[a].size > manifest.files[b].size;
    });
    std::mutex failure_lock;
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    run_parallel(order.size(), std::max(jobs, 1u), [&](uint64_t at) {
        if (failed)
            return;
        FileEntry &file = manifest.files[order[at]];
        try {
            file.packed = dir / packed_name(order[at]);
            pack_file(file, manifest.patch.compression_level);
        } catch (...) {
            std::lock_guard<std::mutex> hold(failure_lock);
            if (!failure)
                failure = std::current_exception();
            failed = true;
        }
    });
    if (failure)
        std::rethrow_exception(failure);
}

void point_packed_at(Manifest &manifest, const fs::path &dir)
{
    fs::path final_dir = fs::absolute(dir).lexically_normal();
    for (FileEntry &file : manifest.files)
        if (!file.packed.empty())
            file.packed = final_dir / file.packed.filename();
}

}  // namespace hfxgen
