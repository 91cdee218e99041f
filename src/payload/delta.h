// The file table's delta entries (image.h): content rebuilt from the
// original each was made against.  Which original that is depends on the
// mode: the saved copy in the backup set while installing (never the file
// being written over), the installed file while extracting.  The mode says
// so once, through set_reference_opener(), before any content is read.
#ifndef HFX_PAYLOAD_DELTA_H
#define HFX_PAYLOAD_DELTA_H

#include <string>

#include "payload/content.h"
#include "payload/image.h"
#include "payload/payload.h"

// Opens the original `file` is rebuilt from, read-only: a descriptor, or -1
// with errno set.
using reference_opener = int (*)(const fileDef *file);

// Where this run finds originals; none until set (every delta entry is then
// without its original).
void set_reference_opener(reference_opener open);

// The delta record of `file`, or null when its stored bytes are no delta.
const delta_record *delta_of(const fileDef *file);

// "" when a file of `size` bytes with checksum `checksum` is the original
// `delta` was made against; else what it holds instead ("it holds N bytes",
// or "... with checksum C" when only the checksum differs).
std::string reference_mismatch(const delta_record *delta, uint64_t size, uint32_t checksum);

// 1 when the open file `fd` is the original `delta` was made against (its
// size, then its checksum, read from the start); else 0 with *why saying
// what it is instead ("it holds N bytes with checksum C", or why it could
// not be read).
int is_reference(const delta_record *delta, int fd, std::string *why);

// "N bytes with checksum C": how messages name the original of `delta`.
std::string reference_words(const delta_record *delta);

// The content of delta entry `file` as content_for_each() hands it over,
// checked against the table's checksum.  CONTENT_NO_REFERENCE when its
// original cannot be opened or read or is not the one (why in
// delta_problem()), before any piece is handed over.
content_result delta_for_each(const fileDef *file, const content_taker &take);

// Why this thread's last delta_for_each() found no original.
const std::string &delta_problem(void);

#endif
