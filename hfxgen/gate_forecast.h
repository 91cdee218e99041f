// Which installed versions a patch's version gate will accept, set against
// what a reader of its target and bounds expects.
//
// The gate itself is the installer's own code (product/version_fit.h): the
// exact test of an installed version against the target, cut by character
// position, then a window compared character by character.  A reader
// expects numbers: a patch for 7.6.0.2 fits 7.6.0.2 and the later builds of
// 7.6.0 (7.6.0.3, 7.6.0.2 without its Beta); a window 7.6.0.2 to 7.6.1.5
// holds what lies between them, the builds of its upper bound included
// (7.6.1.5.1).  The forecast tries installed versions in the forms of the
// target and the bounds and names those the two decide differently.
#ifndef HFXGEN_GATE_FORECAST_H
#define HFXGEN_GATE_FORECAST_H

#include <string>
#include <vector>

namespace hfxgen
{

// The gate's inputs as the installer stores them.
struct GateInputs {
    std::string target;  // "Stashwell_7.6.0.2"
    std::string min;     // used exactly as stored, a name prefix included
    std::string max;
    bool min_given = false;  // the bound came from the manifest
    bool max_given = false;
};

// Installed versions the gate decides otherwise than a reader expects,
// each list in ascending order, at most three each.
struct GateSurprises {
    std::vector<std::string> accepted;  // accepted though not expected
    std::vector<std::string> refused;   // refused though expected
    bool any() const { return !accepted.empty() || !refused.empty(); }
};

GateSurprises forecast_gate(const GateInputs &gate);

// "accepts 10.1, 10.6 and 10.12 and refuses 10.0Beta".
std::string describe_surprises(const GateSurprises &surprises);

// Whether `text` reads as a version: digits and dots, then optionally "MP"
// and a number, then optionally "Alpha" or "Beta" and a number; a name
// prefix ("DODAV_3.0") is skipped.
bool reads_as_version(const std::string &text);

// Whether a reader sees the window `min` to `max` as empty: `min` lies
// beyond `max` and its builds.  False when either does not read as a
// version.
bool reader_window_empty(const std::string &min, const std::string &max);

}  // namespace hfxgen

#endif
