// The originals that delta entries are stored against: each file's own
// "delta_from", or the patch-wide "delta_originals" tree for every entry
// that is no script, has no checksum set by hand and whose original the
// tree holds (one it lacks is stored whole, with a warning when the entry
// names accepted originals).  Each original is measured here (size and
// checksum), and must be one of the originals its entry accepts, if it
// names any: an installer can rebuild the new content from that one alone,
// and refuses every other.
#ifndef HFXGEN_DELTA_SOURCE_H
#define HFXGEN_DELTA_SOURCE_H

#include "manifest.h"

namespace hfxgen
{

// Sets `delta_from` and `delta` of every entry stored as a delta, and adds
// each original to manifest.inputs.  Throws a ManifestError at the key that
// named an original that is missing, unreadable or not accepted, or an
// entry that cannot be a delta (a script, a checksum set by hand).  An
// empty new file is stored as it is: it has nothing to rebuild.
void resolve_delta_sources(Manifest &manifest);

}  // namespace hfxgen

#endif
