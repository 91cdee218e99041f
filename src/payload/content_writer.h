// Writing an embedded file's content to an open descriptor: the one writer
// that the installer and the script runner share, with one way of reporting
// a short write.
#ifndef HFX_PAYLOAD_CONTENT_WRITER_H
#define HFX_PAYLOAD_CONTENT_WRITER_H

#include <sys/types.h>

#include "payload/payload.h"

// Writes every chunk of `file` to `fd` front to back, in pieces of at most
// 65536 bytes (a piece cut short is retried for its rest).  1 on success;
// 0 after "Error writing file <path>, written <n>, data_len <chunk size>:
// <system error text>" on the error stream, where n is what the failing
// piece achieved and a device that takes nothing counts as full.  The file
// stays as far as it got.
int write_content(int fd, const fileDef *file, const char *path);

// write_content() over a file that was `old_size` bytes long when opened
// (0 when opened empty): what lies beyond the content is cut off, after
// "Error writing file <path>: <system error text>" when that fails.  Then
// closes `fd`.  A failed close is a failed write: 0 after "Error closing
// file <path>: <system error text>".
//
// Written over in place rather than opened truncated: a file that keeps its
// blocks neither frees them (a wait for the device where freed blocks are
// discarded at once) nor is flushed on close by the file system's guard
// for files truncated and written again.  Every phase is flushed whole
// before anything depends on it.
int write_content_and_close(int fd, const fileDef *file, const char *path, off_t old_size);

#endif
