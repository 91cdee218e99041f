// Force-included (-include) into the core's sources when they are compiled
// for fuzzing: every exit() of the installer becomes fuzz_exit() (support.cc).
// <cstdlib> undefines an "exit" macro, so it is included first and the macro
// is defined after it; its include guard keeps later inclusions from undoing
// the macro.
#ifndef HFX_FUZZ_EXIT_HOOK_H
#define HFX_FUZZ_EXIT_HOOK_H

#include <cstdlib>

extern "C" [[noreturn]] void fuzz_exit(int status) noexcept;

#define exit(status) fuzz_exit(status)

#endif
