// The JSON form of `hfxgen inspect`: docs/inspect.md describes every
// member, docs/inspect.schema.json checks the layout.
#ifndef HFXGEN_INSPECT_JSON_H
#define HFXGEN_INSPECT_JSON_H

#include <string>

#include "installer_facts.h"

namespace hfxgen
{

// The value of the top-level "format" member; a change that could break a
// reader of the layout gets a new number.
inline constexpr const char *kInspectFormat = "hfxinstaller-inspect/1";

std::string inspect_json(const InstallerFacts &facts);

}  // namespace hfxgen

#endif
