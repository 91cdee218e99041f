// The intent journal of one patch: a small text file in the patch's backup
// directory, "hfxinstaller.journal", that says at every instant what an
// installation or uninstallation has changed or is about to change, so that
// the next run can undo or finish it (see recovery.h).
//
// Order of a run: journal_begin_install() (or _uninstall) before the first
// change; journal_note_*() / journal_phase() before each step that depends
// on them; then journal_discard() once the work is undone, or
// journal_commit() once it is complete.  Every call flushes the journal to
// disk before it returns.  A committed journal is removed as the very last
// act of the process, so that a kill at any earlier instant still finds it.
//
// Without an open journal (a step of the transaction used on its own) the
// notes, phases and commit do nothing and succeed.
//
// The name holds "hfxinstaller", so emptying the backup directory keeps it.
#ifndef HFX_TRANSACTION_JOURNAL_H
#define HFX_TRANSACTION_JOURNAL_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/fd_io.h"  // read_result

enum journal_operation { JOURNAL_INSTALL, JOURNAL_UNINSTALL };

// Phases in the order a run passes them.
enum journal_phase {
    PHASE_SAVING,     // install: originals are being saved, nothing written yet
    PHASE_WRITING,    // install: the product is being written (or rolled back)
    PHASE_RECORDING,  // install: the record line may have been added
    PHASE_RESTORING,  // uninstall: files are being restored or removed
    PHASE_RESTORED,   // every file is back and on disk; cleanup is left
    PHASE_COMMITTED,  // the run's work is complete; nothing to undo
};

// A journal as read back.
struct journal_state {
    journal_operation operation = JOURNAL_INSTALL;
    journal_phase phase = PHASE_SAVING;
    int began = 0;                  // a phase was written: changes may have begun
    int missing_copy = 0;           // uninstall: a created file has no saved copy
    std::set<std::string> kept;     // install: backup files that predate the run
    std::vector<uint64_t> restore;  // entries put back from their saved copy
    std::vector<uint64_t> remove;   // entries whose destination did not exist
};

// The journal's path in the patch's backup directory.
std::string journal_path(void);

// Starts the journal of an installation, listing the files already in the
// backup directory.  1 on success, 0 after printing why (nothing may change).
int journal_begin_install(void);

// Notes which entries the writing will touch: those whose destination
// exists now are restored from their saved copy, the others removed.
// Moves the journal to PHASE_WRITING.  1 on success, 0 after printing why.
int journal_note_targets(void);

// Starts the journal of an uninstallation of the entries not skipped.
int journal_begin_uninstall(int missing_copy);

// Moves the journal to `phase`.  1 on success, 0 after printing why.
int journal_phase_to(journal_phase phase);

// Marks the work complete and arranges the journal's removal at exit.
void journal_commit(void);

// Leaves the journal as it is and removes it as the process ends.
void journal_remove_at_exit(void);

// Removes the journal now (the work was undone or finished).
void journal_discard(void);

// After saved copies were removed: flushes the backup directory, then
// removes the journal, so that no saved copy can come back without it after
// a power cut.  When the flush fails the journal stays (the next run only
// cleans up) and 0 is returned.
int journal_discard_after_cleanup(void);

// Says on the error stream that the journal stays and that the next run of
// this installer `finishes` what is left ("removes the saved files that are
// left"); nothing without an open journal.
void journal_stays(const char *finishes);
inline constexpr const char *k_removes_saved_files = "removes the saved files that are left";

// Opens the journal just read for further phases (a recovery goes on
// where the interrupted run stopped).  1 on success, 0 after printing why.
int journal_resume(void);

// Test hook: forgets an open journal without touching the file.
void journal_reset_for_tests(void);

// Reads the text of a journal into `state`: 1, or 0 with `*why` (for a
// message) when it is not a journal of this installer, belongs to another
// patch or is damaged (the line named).  Strict: the header, the patch's
// "patch" line and "operation" come first, in that order; after them only
// the lines a run writes, each with a value it writes.  A text that is a
// beginning of the head is a first write cut short: nothing began.  After
// the last phase line, a line no run wrote whole ends the journal.
int journal_parse(const std::string &text, journal_state *state, std::string *why);

// What another patch's journal says, read without acting on it.
struct foreign_journal {
    std::string patch;  // its identifier, as its "patch" line gives it
    journal_operation operation = JOURNAL_INSTALL;
    bool pending = false;  // its run had begun changing and did not complete
};

// Reads the journal at `path` of the store (any patch's): READ_DONE with
// *out filled, READ_NONE, or READ_FAILED when it cannot be read or is no
// journal of this installer (no message).
read_result journal_peek(const std::string &path, foreign_journal *out);

// Reads this patch's journal: READ_DONE with `state` filled, READ_NONE, or
// READ_FAILED after printing why it cannot be trusted (a link, not a
// regular file, someone else's, damaged, or another patch's).
read_result journal_read(journal_state *state);

#endif
