// Writing an embedded file's content to an open descriptor: the one writer
// that the installer and the script runner share, with one way of reporting
// a short write.
#ifndef HFX_PAYLOAD_CONTENT_WRITER_H
#define HFX_PAYLOAD_CONTENT_WRITER_H

#include <sys/types.h>

#include "payload/payload.h"

// Writes every chunk of `file` to `fd` front to back, in pieces of at most
// 65536 bytes (a piece cut short is retried for its rest), over a file that
// was `old_size` bytes long when opened (0 when opened empty): what lies
// beyond the content is then cut off.  Then closes `fd`.  1 on success; 0
// after one message on the error stream, the file left as far as it got:
// "Error writing file <path>, written <n>, data_len <chunk size>: <system
// error text>" for a short write, where n is what the failing piece
// achieved and a device that takes nothing counts as full; "Error writing
// file <path>: <system error text>" when the cut fails; "Error closing
// file <path>: <system error text>" when the close does (a failed close is
// a failed write).
//
// Written over in place rather than opened truncated: a file that keeps its
// blocks neither frees them (a wait for the device where freed blocks are
// discarded at once) nor is flushed on close by the file system's guard
// for files truncated and written again.  Every phase is flushed whole
// before anything depends on it.
int write_content_and_close(int fd, const fileDef *file, const char *path, off_t old_size);

#endif
