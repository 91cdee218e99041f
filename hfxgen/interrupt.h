// Interrupting a build: SIGINT, SIGTERM and SIGHUP are caught so that the
// build unwinds and removes its scratch directory (which may hold a copy of
// the whole payload in memory) before hfxgen ends with the signal.
#ifndef HFXGEN_INTERRUPT_H
#define HFXGEN_INTERRUPT_H

namespace hfxgen
{

// From now on the three signals only mark the build as interrupted.
void catch_interrupts();

// Throws Error when a signal was caught.
void throw_if_interrupted();

// After cleaning up: ends the process with the caught signal's default
// action; returns when no signal was caught.
void reraise_interrupt();

}  // namespace hfxgen

#endif
