// The installer's view of versions, as hfxgen must respect it: the forms of
// the target version and of the window bounds that the installer reads as
// meant, its character-by-character window test, and the installed versions
// that a window treats differently from what its bounds say as numbers.
#ifndef HFXGEN_VERSION_RULES_H
#define HFXGEN_VERSION_RULES_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hfxgen
{

// Why `text` is no usable target version ("Stashwell_8.1.0"), or nothing.
std::optional<std::string> target_version_problem(std::string_view text);

// The version after the first "_" of a target version.
std::string_view version_of_target(std::string_view target);

// Why `text` is no usable window bound ("8.1.0"), or nothing.
std::optional<std::string> bound_problem(std::string_view text);

// The installer's window test: `installed` between `min` and `max`,
// compared character by character over the first seven positions.
bool window_accepts(std::string_view installed, std::string_view min, std::string_view max);

// -1, 0 or 1 as dotted numbers compare; missing parts count as 0.
int compare_as_numbers(std::string_view a, std::string_view b);

// An installed version that the window test decides otherwise than the
// bounds read as numbers.
struct WindowSurprise {
    std::string version;
    bool accepted = false;  // by the installer
};

// Up to three such versions, in numeric order; none for a window whose
// bounds order alike both ways.
std::vector<WindowSurprise> window_surprises(std::string_view min, std::string_view max);

// "refuses 8.1.2 and 8.1.9 and accepts 8.1.11".
std::string describe_surprises(const std::vector<WindowSurprise> &surprises);

}  // namespace hfxgen

#endif
