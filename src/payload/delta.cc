/*
 * Rebuilds the content of a file stored as a delta from the original it was made against. The mode
 * registers an opener once; delta_for_each opens the original through it, checks its size and then
 * its checksum, and drives decode_delta_frames, running the checksum over each piece on its way to
 * the taker before comparing the result with the table's. Every case where the original is
 * missing, unreadable or not the right one becomes CONTENT_NO_REFERENCE, and the reason is kept
 * per thread for delta_problem.
 */
#include "payload/delta.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fd_io.h"
#include "payload/crc.h"
#include "payload/delta_frames.h"

namespace
{

// Null until set_reference_opener runs; while it is null every delta entry reports that it has no
// original.
reference_opener g_open_reference = nullptr;
// Thread-local so that concurrent workers each keep their own reason; only no_reference writes it,
// so after a success it still holds the last failure's reason.
thread_local std::string t_problem;

content_result no_reference(const std::string &why)
{
    t_problem = why;
    return CONTENT_NO_REFERENCE;
}

std::string unreadable(int error)
{
    return std::string("it cannot be read: ") + strerror(error);
}

}  // namespace

void set_reference_opener(reference_opener open)
{
    g_open_reference = open;
}

const delta_record *delta_of(const fileDef *file)
{
    const delta_record *records = g_image_index.deltas;
    // The delta records run parallel to g_files, so a file's record is found by its offset in that
    // table; a pointer outside the table, or an image without records, gives null.
    if (!records || file < g_files || file >= g_files + g_nFiles)
        return nullptr;
    const delta_record *record = &records[file - g_files];
    return record->is_delta ? record : nullptr;
}

std::string reference_words(const delta_record *delta)
{
    return std::to_string(delta->reference_size) + " bytes with checksum " +
           std::to_string(delta->reference_checksum);
}

std::string reference_mismatch(const delta_record *delta, uint64_t size, uint32_t checksum)
{
    if (size != delta->reference_size)
        return "it holds " + std::to_string(size) + " bytes";
    if (checksum != delta->reference_checksum)
        return "it holds " + std::to_string(size) + " bytes with checksum " +
               std::to_string(checksum);
    return "";
}

int is_reference(const delta_record *delta, int fd, std::string *why)
{
    struct stat st;
    // Rewinds so that crc reads the whole file, whatever position the opener left it at.
    if (fstat(fd, &st) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
        *why = unreadable(errno);
        return 0;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    // Stays 0 when the sizes differ, and reference_mismatch then reports only the size: an
    // original of 100 bytes met by a file of 90 gives "it holds 90 bytes", with nothing read.
    uint32_t sum = 0;
    // The size first: a file of another size is not read at all.
    if (size == delta->reference_size && crc(fd, &sum, &size) != 0) {
        *why = unreadable(errno);
        return 0;
    }
    *why = reference_mismatch(delta, size, sum);
    return why->empty();
}

content_result delta_for_each(const fileDef *file, const content_taker &take)
{
    const delta_record *delta = delta_of(file);
    if (!g_open_reference)
        return no_reference("no original is known to this mode");
    unique_fd reference(g_open_reference(file));
    if (reference.fd < 0)
        return no_reference(unreadable(errno));
    std::string why;
    if (!is_reference(delta, reference.fd, &why))
        return no_reference(why);
    uint64_t stored_size = 0;
    const unsigned char *stored = stored_stretch(file, &stored_size);
    if (!stored)
        return CONTENT_DAMAGED;
    // Starts at 0 and counts exactly the bytes handed to take, so crc_finish(reg, length) is the
    // cksum of the content as delivered.
    uint32_t reg = 0;
    uint64_t length = 0;
    delta_decoding result =
        decode_delta_frames(stored, stored_size, delta->content_size, reference.fd,
                            delta->reference_size, [&](const unsigned char *data, size_t size) {
                                reg = crc_buf(reg, data, size);
                                length += size;
                                return take(data, size);
                            });
    if (result == DELTA_UNREADABLE)
        return no_reference(unreadable(errno));
    if (result == DELTA_STOPPED)
        return CONTENT_STOPPED;
    // checksums_match treats a table checksum of 0 as unknown, so such an entry passes on clean
    // decoding alone.
    if (result == DELTA_DAMAGED || !checksums_match(file->checksum, crc_finish(reg, length)))
        return CONTENT_DAMAGED;
    return CONTENT_DONE;
}

const std::string &delta_problem(void)
{
    return t_problem;
}
