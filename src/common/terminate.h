// What an uncaught C++ exception prints before the process aborts.
//
// The installer's process entry makes terminate_report() the runtime's
// terminate handler from the start (driver/hfxinstaller.cc says why).  It
// prints what the C++ runtime's default handler prints for every exception
// type that the runtime can throw at the core, without the runtime's
// demangler.
#ifndef HFX_COMMON_TERMINATE_H
#define HFX_COMMON_TERMINATE_H

// On stderr: "terminate called after throwing an instance of 'TYPE'" and,
// for a std::exception, "  what():  TEXT"; or "terminate called without an
// active exception"; or, when called again while the first call runs,
// "terminate called recursively".  Then abort().  TYPE is the demangled name
// for the runtime's own exception types (listed in terminate.cc) and the
// mangled name for any other.
[[noreturn]] void terminate_report(void);

#endif
