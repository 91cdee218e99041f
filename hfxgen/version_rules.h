// The patch's target version and window bounds as hfxgen takes them: only
// texts the installer cannot use at all are refused; every other form is
// built, with a warning that names the installed versions its gate decides
// otherwise than the numbers suggest (gate_forecast.h).
#ifndef HFXGEN_VERSION_RULES_H
#define HFXGEN_VERSION_RULES_H

#include <optional>
#include <string>
#include <string_view>

#include "gate_forecast.h"

namespace hfxgen
{

// Why `text` is no target version the installer can use ("Stashwell_8.1.0"),
// or nothing.
std::optional<std::string> target_version_problem(std::string_view text);

// Why `text` is no window bound the installer can use, or nothing.
std::optional<std::string> bound_problem(std::string_view text);

// The warning a release engineer needs about the gate of `gate`, or "" when
// it decides as its numbers read.
std::string gate_warning(const GateInputs &gate);

}  // namespace hfxgen

#endif
