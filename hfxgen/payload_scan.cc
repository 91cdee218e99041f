// Measures payload sources: size and POSIX cksum checksum.
#include "payload_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "checksum.h"
#include "common/fd_io.h"
#include "errors.h"
#include "table_reader.h"

namespace hfxgen
{

void source_unusable(const Manifest &manifest, size_t index, const std::string &problem)
{
    const FileEntry &entry = manifest.files[index];
    throw ManifestError(manifest.path, entry.source_line, entry.source_column,
                        file_table_label(index) + " key \"source\": " + problem);
}

std::string cannot_read_source(const FileEntry &entry, int err)
{
    return with_errno("cannot read \"" + entry.source_text + "\"", err);
}

std::string changed_source(const FileEntry &entry)
{
    return "\"" + entry.source_text + "\" changed while hfxgen was reading it";
}

namespace
{

// Non-blocking: opening a FIFO must return at once, to be refused.
unique_fd open_source(const FileEntry &entry)
{
    return unique_fd(open(entry.source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

// Why the source cannot be used, or "" once its size is recorded.
std::string measure_size(FileEntry &entry)
{
    unique_fd source = open_source(entry);
    struct stat info;
    if (source.fd < 0 || fstat(source.fd, &info) != 0)
        return cannot_read_source(entry, errno);
    // The build reads the bytes again to copy them: only a plain file will do.
    if (!S_ISREG(info.st_mode))
        return "\"" + entry.source_text + "\" is not a regular file";
    entry.size = static_cast<uint64_t>(info.st_size);
    return "";
}

// Why the checksum could not be computed, or "" once it is recorded.
std::string measure_checksum(FileEntry &entry)
{
    unique_fd source = open_source(entry);
    Checksum sum;
    if (source.fd < 0 || !checksum_fd(source.fd, sum))
        return cannot_read_source(entry, errno);
    if (sum.length != entry.size)
        return changed_source(entry);
    entry.content_checksum = sum.value;
    return "";
}

}  // namespace

void measure_sizes(Manifest &manifest)
{
    for (size_t i = 0; i < manifest.files.size(); i++) {
        std::string problem = measure_size(manifest.files[i]);
        if (!problem.empty())
            source_unusable(manifest, i, problem);
        manifest.inputs.push_back(manifest.files[i].source);
    }
}

void compute_checksums(Manifest &manifest)
{
    for (size_t i = 0; i < manifest.files.size(); i++) {
        FileEntry &file = manifest.files[i];
        if (file.checksum_override)
            continue;
        // Compressing read the file already, and decoded its frame back to
        // content of this checksum: no second read.
        if (!file.packed.empty()) {
            file.content_checksum = file.packed_content_checksum;
            continue;
        }
        std::string problem = measure_checksum(manifest.files[i]);
        if (!problem.empty())
            source_unusable(manifest, i, problem);
    }
}

}  // namespace hfxgen
