// Compiled by the build-rule tests with one of the macros below, as a source
// of the layer being probed would be.
#if defined(PROBE_UPWARD)
#include "transaction/journal.h"  // the console layer may not see this
#elif defined(PROBE_DOWNWARD)
#include "state/state.h"  // ... but may see the state below it
#endif
#include <cstring>

int probe(char *out, const char *in)
{
#if defined(PROBE_BANNED)
    strcpy(out, in);
#else
    strncpy(out, in, 1);
#endif
    return out[0];
}
