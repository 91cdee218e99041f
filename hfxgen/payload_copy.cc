// The payload copied into the image, checksummed on the way.
#include "payload_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "checksum.h"
#include "common/fd_io.h"
#include "common/parallel.h"
#include "errors.h"
#include "payload_scan.h"

namespace hfxgen
{

namespace
{

// Why file `index` could not be copied: a problem with its source (worded
// as the scan words it), or a failed write of the image.
struct CopyFailure {
    std::string problem;  // with the source
    int image_error = 0;  // else the errno of the failed write
};

std::optional<CopyFailure> copy_file(FileEntry &file, int image, uint64_t offset)
{
    // Non-blocking: a source swapped for a FIFO must not hang the build.
    unique_fd source(open(file.stored_path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (source.fd < 0 || fstat(source.fd, &info) != 0)
        return CopyFailure{cannot_read_source(file, errno)};
    if (!S_ISREG(info.st_mode))
        return CopyFailure{changed_source(file)};
    uint64_t done = 0;
    std::optional<CopyFailure> failed;
    Checksum sum;
    bool read = checksum_fd(source.fd, sum, [&](const unsigned char *bytes, size_t length) {
        // A grown source must not spill into the next file's place.
        if (length > file.stored_size() - done)
            failed = CopyFailure{changed_source(file)};
        else if (!pwrite_all(image, bytes, length, static_cast<off_t>(offset + done)))
            failed = CopyFailure{"", errno};
        done += length;
        return !failed;
    });
    if (failed)
        return failed;
    if (!read)
        return CopyFailure{cannot_read_source(file, errno)};
    if (sum.length != file.stored_size())
        return CopyFailure{changed_source(file)};
    if (!file.checksum_override)
        file.content_checksum = file.packed.empty() ? sum.value : file.packed_content_checksum;
    return std::nullopt;
}

}  // namespace

void copy_payload(Manifest &manifest, const std::vector<uint64_t> &offsets, int image,
                  const std::filesystem::path &path, uint64_t base, unsigned jobs)
{
    std::vector<std::optional<CopyFailure>> failures(manifest.files.size());
    run_parallel(manifest.files.size(), std::max(jobs, 1u), [&](uint64_t i) {
        failures[i] = copy_file(manifest.files[i], image, base + offsets[i]);
    });
    // The first failure in table order, whatever thread met it first.
    for (size_t i = 0; i < failures.size(); i++) {
        if (!failures[i])
            continue;
        if (failures[i]->image_error != 0)
            throw Error(
                with_errno("cannot write \"" + path.string() + "\"", failures[i]->image_error));
        source_unusable(manifest, i, failures[i]->problem);
    }
}

}  // namespace hfxgen
