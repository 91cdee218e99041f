// Whether an installed patch is still what it installed: every installed
// file against the table (size and checksum; mode and owner of the files
// the patch created, which it made 0500 and the run's own), every saved
// original against the checksums its entry accepts.  Nothing changes and
// no lock is taken; files below the product root are read as root may read
// them there (common/root_walk.h).
//
// Each file that differs is one line on standard output, in the form of
// `rpm -V`:
//   "S.5....U.  /usr/zelvo/stashwell/lib/libindex.so"   what differs
//   "missing    /usr/zelvo/stashwell/bin/catalogd"      gone
//   "refused    /usr/zelvo/...: <why>"                  not read (a link
//                                                       leading out, a FIFO)
// The nine positions are S size, M mode, 5 checksum, D device, L link,
// U owner, G group, T time, P capabilities: a letter where the file
// differs, "." where it does not or the test does not apply (only S, M, 5
// and U are judged).
#ifndef HFX_TRANSACTION_VERIFY_H
#define HFX_TRANSACTION_VERIFY_H

// Verifies the installed patch against its backup directory.  1 when every
// file matches, 0 after the lines of those that differ.
int verify_installed_files(void);

#endif
