// Writing an embedded file's content to an open descriptor: the one writer
// that the installer and the script runner share, with one way of reporting
// a short write.
#ifndef HFX_PAYLOAD_CONTENT_WRITER_H
#define HFX_PAYLOAD_CONTENT_WRITER_H

#include "payload/payload.h"

// Writes every chunk of `file` to `fd` front to back, in pieces of at most
// 65536 bytes (a piece cut short is retried for its rest).  1 on success;
// 0 after "Error writing file <path>, written <n>, data_len <chunk size>:
// <system error text>" on the error stream, where n is what the failing
// piece achieved and a device that takes nothing counts as full.  The file
// stays as far as it got.
int write_content(int fd, const fileDef *file, const char *path);

// write_content(), then closes `fd`.  A failed close is a failed write: 0
// after "Error closing file <path>: <system error text>".
int write_content_and_close(int fd, const fileDef *file, const char *path);

#endif
