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

// The position (from 1) of the first control character of `text`, or 0.
size_t control_character(std::string_view text);

// Why `text`, a name or directory, holds a control character, if it does:
// the installer lists names and directories one a line (-readme,
// -hfx_files), where a newline would split one into two.
std::optional<std::string> control_character_problem(std::string_view text);

// Why `text` is no absolute, normalised path such as "/stashwell/bin".
std::optional<std::string> absolute_path_problem(std::string_view text);

// Why `text` is no single path component.
std::optional<std::string> component_problem(std::string_view text);

}  // namespace hfxgen

#endif
