// The rules that span several keys or tables of a manifest, each one a way
// the installer would otherwise fail or do harm on the host: script names
// the installer selects, destinations that collide, paths that do not fit
// its buffers, a payload beyond its reach, a version window that its
// character-by-character comparison reads otherwise than its numbers.
#ifndef HFXGEN_MANIFEST_RULES_H
#define HFXGEN_MANIFEST_RULES_H

#include <vector>

#include "manifest.h"
#include "table_reader.h"

namespace hfxgen
{

// The rules that need only the manifest's text; `files` are the readers of
// manifest.files, in order.  Throws ManifestError; adds warnings to
// manifest.warnings.
void check_manifest_rules(Manifest &manifest, const TableReader &patch,
                          const std::vector<TableReader> &files);

// The rules that need the measured payload: the total size, and that files
// sharing a name (and so one saved-original slot) have the same content.
void check_payload_rules(Manifest &manifest);

}  // namespace hfxgen

#endif
