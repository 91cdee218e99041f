// What a run must remove or undo however it ends: one list, walked once by
// whichever comes first of the exit handler (console/display.cc, after the
// end time is logged) and the signal path (common/interrupt.cc, just before
// a signal noted inside a guarded stretch ends the run).
//
//    cleanup_add(f)            cleanup_drop(f)
//   ----------------> listed ------------------> gone  (the step ended as planned)
//                        |
//                        |  exit(), or death by a noted signal
//                        v
//                  run once, the last added first, then gone
//
// Users: the committed journal (removed at exit), the record's temporary
// twin, a half-made copy of the installer, a patch script written to be
// run.  A signal outside a guarded stretch ends the run at once, as it
// always did, and nothing is walked: no change of the product is under way
// then.  The product's lock needs no entry: the kernel releases it with
// the process.
#ifndef HFX_COMMON_CLEANUP_H
#define HFX_COMMON_CLEANUP_H

// Lists `action`; listing one that is listed already keeps one entry.  The
// list holds a few entries: more is a programming error that ends the run.
void cleanup_add(void (*action)(void));

// Takes `action` off the list (nothing when it is not listed).
void cleanup_drop(void (*action)(void));

// Runs every listed action once, the last added first, each taken off the
// list before it runs.
void cleanup_run_all(void);

// Test hook: forgets every entry without running it.
void cleanup_reset_for_tests(void);

#endif
