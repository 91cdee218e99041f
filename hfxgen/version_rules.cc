// What the installer cannot use, and the words of the gate's warning.
#include "version_rules.h"

#include <cctype>
#include <vector>

#include "path_rules.h"

namespace hfxgen
{

namespace
{

std::string quoted(std::string_view text)
{
    // Adds quotes without escaping the text.
    return "\"" + std::string(text) + "\"";
}

std::string joined(const std::vector<std::string> &items, std::string_view separator)
{
    std::string text;
    // The separator goes only between items; an empty list gives "".
    for (const std::string &item : items)
        text += (text.empty() ? "" : std::string(separator)) + item;
    return text;
}

// Why the bounds, as given, are not what they seem, before any example.
std::vector<std::string> window_notes(const GateInputs &gate)
{
    std::vector<std::string> notes;
    // The else-if gives at most one note on version_min: one that does not read as a version gets
    // no second note about its first character.
    if (gate.min_given && !reads_as_version(gate.min))
        notes.push_back("version_min " + quoted(gate.min) + " does not read as a version");
    else if (gate.min_given && !gate.min.empty() &&
             !isdigit(static_cast<unsigned char>(gate.min[0])))
        notes.push_back("version_min " + quoted(gate.min) +
                        " begins with a name, which shuts the window to installed versions "
                        "that begin with a digit");
    if (gate.max_given && !reads_as_version(gate.max))
        notes.push_back("version_max " + quoted(gate.max) + " does not read as a version");
    if (gate.max_given && !gate.min_given)
        notes.push_back("without version_min the window's lower bound is target_version " +
                        quoted(gate.target) + " itself, which shuts the window");
    // Only when both bounds are given can they contradict each other.
    if (gate.min_given && gate.max_given && reader_window_empty(gate.min, gate.max))
        notes.push_back("version_max " + quoted(gate.max) + " is below version_min " +
                        quoted(gate.min));
    return notes;
}

}  // namespace

std::optional<std::string> target_version_problem(std::string_view text)
{
    // Checked in this order: no "_", nothing after it, control characters, then the path-component
    // rule; the first problem found is the one reported. "Stashwell_" gives "has no version after
    // its "_"".
    size_t underscore = text.find('_');
    if (underscore == std::string_view::npos)
        return quoted(text) +
               " is not a product name and a version joined by \"_\", such as "
               "\"Stashwell_8.1.0\": the installer finds the version after the first \"_\"";
    if (underscore + 1 == text.size())
        return quoted(text) + " has no version after its \"_\"";
    // A zero result means no control character.
    if (size_t at = control_character(text))
        return "must not contain control characters (character " + std::to_string(at) +
               " is one): the installer writes the target into the record \"pack.summary\" and "
               "its messages";
    if (component_problem(text))
        return quoted(text) +
               " must be a single path component, as the patch store files the patch under it: "
               "not \".\" or \"..\", without \"/\"";
    return std::nullopt;
}

std::optional<std::string> bound_problem(std::string_view text)
{
    // Only an empty bound is rejected here; its form is left to the notes of gate_warning.
    if (text.empty())
        return std::string("must not be empty: the installer's window would then admit every "
                           "installed version");
    return std::nullopt;
}

std::string gate_warning(const GateInputs &gate)
{
    std::vector<std::string> notes = window_notes(gate);
    GateSurprises surprises = forecast_gate(gate);
    // "" means nothing to warn about.
    if (!surprises.any() && notes.empty())
        return "";
    std::string body;
    if (surprises.any()) {
        // Both raw bounds are printed even when only one was given, so the one not given shows as
        // empty.
        std::string window = gate.min_given || gate.max_given
                                 ? "the window " + gate.min + " to " + gate.max
                                 : std::string("no window");
        body = "the installer reads versions by character position, not as numbers: with "
               "target_version " +
               quoted(gate.target) + " and " + window + " it " + describe_surprises(surprises);
    } else {
        // Reached only when there are notes but no surprises.
        body = "no installed version of their form passes the window, only the exact test of "
               "target_version " +
               quoted(gate.target);
    }
    // Notes come first, joined by "; ", then ": " and the body.
    return notes.empty() ? body : joined(notes, "; ") + ": " + body;
}

}  // namespace hfxgen
