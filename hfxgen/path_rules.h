// The forms of the texts that become paths on the host: a destination or
// version-file directory (absolute and normalised, so that it cannot leave
// the product root) and a single path component (a file name, a platform).
#ifndef HFXGEN_PATH_RULES_H
#define HFXGEN_PATH_RULES_H

#include <optional>
#include <string>
#include <string_view>

namespace hfxgen
{

// Why `text` is no absolute, normalised path such as "/stashwell/bin".
std::optional<std::string> absolute_path_problem(std::string_view text);

// Why `text` is no single path component.
std::optional<std::string> component_problem(std::string_view text);

}  // namespace hfxgen

#endif
