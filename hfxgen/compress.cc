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

#include "common/fd_io.h"
#include "common/parallel.h"
#include "errors.h"
#include "fsutil.h"
#include "interrupt.h"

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

unique_fd open_or_throw(const fs::path &path, int flags)
{
    unique_fd file(open(path.c_str(), flags | O_CLOEXEC, 0644));
    if (file.fd < 0)
        throw Error(with_errno("cannot open \"" + path.string() + "\"", errno));
    return file;
}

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

// Streams `file` through the encoder into `out`; returns the bytes written.
uint64_t compress_file(const FileEntry &file, int level, const fs::path &out)
{
    std::unique_ptr<ZSTD_CCtx, FreeContext> context = encoder(file, level);
    unique_fd input = open_or_throw(file.source, O_RDONLY | O_NONBLOCK);
    unique_fd output = open_or_throw(out, O_WRONLY | O_CREAT | O_TRUNC);
    std::vector<char> in_buffer(ZSTD_CStreamInSize());
    std::vector<char> out_buffer(ZSTD_CStreamOutSize());
    uint64_t written = 0;
    for (bool last = false; !last;) {
        throw_if_interrupted();
        ssize_t got = read(input.fd, in_buffer.data(), in_buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw Error(with_errno("cannot read \"" + file.source.string() + "\"", errno));
        last = got == 0;
        ZSTD_inBuffer in = {in_buffer.data(), static_cast<size_t>(got), 0};
        for (bool done = false; !done;) {
            ZSTD_outBuffer piece = {out_buffer.data(), out_buffer.size(), 0};
            size_t left = ZSTD_compressStream2(context.get(), &piece, &in,
                                               last ? ZSTD_e_end : ZSTD_e_continue);
            check(left, file);
            if (!write_all(output.fd, out_buffer.data(), piece.pos))
                throw Error(with_errno("cannot write \"" + out.string() + "\"", errno));
            written += piece.pos;
            done = last ? left == 0 : in.pos == in.size;
        }
    }
    close_or_throw(output, out);
    return written;
}

}  // namespace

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

void compress_payload(Manifest &manifest, const fs::path &dir, unsigned jobs)
{
    if (manifest.patch.compression != Compression::zstd)
        return;
    // The largest first, so that no thread is left with a big one at the end.
    std::vector<size_t> order;
    for (size_t i = 0; i < manifest.files.size(); i++)
        if (manifest.files[i].size > 0)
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
            file.packed_size = compress_file(file, manifest.patch.compression_level, file.packed);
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
