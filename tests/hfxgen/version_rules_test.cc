// What hfxgen foresees of the installer's version gate: the installed
// versions it names to a release engineer, each truly decided by the gate
// against what the target and bounds read as numbers.
#include "version_rules.h"

#include <gtest/gtest.h>

#include "product/version_fit.h"

namespace
{

using hfxgen::GateInputs;

// No bounds in the manifest: both are the target itself.
GateInputs no_window(const std::string &target)
{
    return {target, target, target, false, false};
}

GateInputs window(const std::string &target, const char *min, const char *max)
{
    return {target, min ? min : target, max ? max : target, min != nullptr, max != nullptr};
}

struct ForecastCase {
    const char *label;
    GateInputs gate;
    const char *surprises;  // "" when the gate decides as the numbers read
};

const ForecastCase kForecasts[] = {
    {"plain target", no_window("Stashwell_8.1.0"), ""},
    {"target with a sub-part", no_window("Stashwell_7.6.0.2"), ""},
    {"target with a qualifier", no_window("Stashwell_7.6.0.2Beta"), ""},
    {"appliance target", no_window("DODAV_3.0"), ""},
    {"maintenance pack of one digit", no_window("Stashwell_6.5MP3"), ""},
    // The major is three characters: "10." takes every 10.x.
    {"two-digit major", no_window("Stashwell_10.0"), "accepts 10.1, 10.5 and 10.9"},
    // The sub-part is one character: "1" of 10.
    {"two-digit sub-part", no_window("Stashwell_7.6.0.10"), "accepts 7.6.0.1, 7.6.0.5 and 7.6.0.9"},
    {"two-digit maintenance pack", no_window("Stashwell_6.5MP10"), "accepts 6.5MP11 and 6.5MP12"},
    // The release after the beta has no sub-part where the target has one.
    {"maintenance pack with a qualifier", no_window("Stashwell_7.0MP1Beta"), "refuses 7.0MP1"},
    // Qualified targets without a sub-part want the very same qualifier.
    {"short target with a qualifier", no_window("Stashwell_7.6Beta"),
     "accepts 7.6.0.0Alpha, and refuses 7.6"},
    // A bound with a name shuts the window; a reader takes 3.0.1 for a build of 3.0.
    {"bounds with the name", window("DODAV_3.0", "DODAV_3.0", "DODAV_3.0"),
     "refuses 3.0.1, 3.0.5.4 and 3.0.9.9"},
    {"window of one-digit parts", window("Stashwell_7.2.1", "7.1.9", "7.2.1"), "accepts 7.1"},
    // An installed version that ends early agrees with both bounds to its end
    // (7.6.0, which reads as 7.6, is not named again).
    {"window of the worked examples", window("Stashwell_7.6.0.2", "7.6.0.2", "7.6.1.5"),
     "accepts 7.6"},
    {"window with a two-digit bound", window("Stashwell_7.2.1", "7.2.1", "7.2.10"),
     "accepts 7.2, 7.2.11 and 7.2.12, and refuses 7.2.2, 7.2.5 and 7.2.9"},
    {"bound beyond seven characters", window("Stashwell_7.6.0.4", "7.6.0.2", "7.6.0.35"),
     "accepts 7.6, and refuses 7.6.0.10 and 7.6.0.11"},
    {"upper bound ended", window("Stashwell_7.7.2", "7.7.1", "7.7"),
     "accepts 7.7, and refuses 7.7.1, 7.7.5 and 7.7.9"},
    {"lower bound only", window("Stashwell_7.6.0.2", "7.6.0.2", nullptr), "accepts 7.6"},
    {"upper bound only", window("Stashwell_7.6.0.2", nullptr, "7.6.1.5"),
     "refuses 7.6.1, 7.6.1.2 and 7.6.1.5"},
};

void PrintTo(const ForecastCase &c, std::ostream *out)
{
    *out << c.label;
}

class Forecast : public ::testing::TestWithParam<ForecastCase>
{
};

TEST_P(Forecast, NamesTheVersionsTheGateDecidesAgainstTheNumbers)
{
    const GateInputs &gate = GetParam().gate;
    hfxgen::GateSurprises found = hfxgen::forecast_gate(gate);
    EXPECT_EQ(hfxgen::describe_surprises(found), GetParam().surprises);
    // Each one named is decided so by the installer's own gate.
    for (const std::string &v : found.accepted)
        EXPECT_EQ(
            version_tests_pass(v.c_str(), gate.target.c_str(), gate.min.c_str(), gate.max.c_str()),
            1)
            << v;
    for (const std::string &v : found.refused)
        EXPECT_EQ(
            version_tests_pass(v.c_str(), gate.target.c_str(), gate.min.c_str(), gate.max.c_str()),
            0)
            << v;
}

INSTANTIATE_TEST_SUITE_P(Gates, Forecast, ::testing::ValuesIn(kForecasts),
                         [](const ::testing::TestParamInfo<ForecastCase> &param) {
                             std::string name;
                             for (const char *c = param.param.label; *c; c++)
                                 name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

struct WarningCase {
    GateInputs gate;
    const char *warning;
};

TEST(GateWarning, SaysWhyTheWindowIsNotWhatItSeems)
{
    const WarningCase cases[] = {
        {no_window("Stashwell_8.1.0"), ""},
        {no_window("Stashwell_10.0"),
         "the installer reads versions by character position, not as numbers: with "
         "target_version \"Stashwell_10.0\" and no window it accepts 10.1, 10.5 and 10.9"},
        {window("Stashwell_7.2.1", "7.3", "7.2.9"),
         "version_max \"7.2.9\" is below version_min \"7.3\": no installed version of their form "
         "passes the window, only the exact test of target_version \"Stashwell_7.2.1\""},
        {window("Stashwell_7.6.0.2", nullptr, "7.6.1.5"),
         "without version_min the window's lower bound is target_version \"Stashwell_7.6.0.2\" "
         "itself, which shuts the window: the installer reads versions by character position, "
         "not as numbers: with target_version \"Stashwell_7.6.0.2\" and the window "
         "Stashwell_7.6.0.2 to 7.6.1.5 it refuses 7.6.1, 7.6.1.2 and 7.6.1.5"},
        {window("Stashwell_7.6.0.2", "seven", "7.6.1.5"),
         "version_min \"seven\" does not read as a version: no installed version of their form "
         "passes the window, only the exact test of target_version \"Stashwell_7.6.0.2\""},
    };
    for (const WarningCase &c : cases)
        EXPECT_EQ(hfxgen::gate_warning(c.gate), c.warning) << c.gate.min << " " << c.gate.max;
}

TEST(VersionProblems, OnlyWhatTheInstallerCannotUse)
{
    for (const char *usable : {"Stashwell_10.0", "Stashwell_7.6.0.10", "Stashwell_6.5MP10",
                               "Stashwell_7.0MP1Beta", "DODAV_3.0", "A_B_7.0", "Stashwell_x"})
        EXPECT_FALSE(hfxgen::target_version_problem(usable)) << usable;
    for (const char *unusable :
         {"8.1.0", "Stashwell_", "a/b_8.1.0", "Stashwell_8.1\n", "Stashwell_8/1"})
        EXPECT_TRUE(hfxgen::target_version_problem(unusable)) << unusable;
    EXPECT_FALSE(hfxgen::bound_problem("DODAV_3.0"));
    EXPECT_FALSE(hfxgen::bound_problem("7.6.0.35"));
    EXPECT_TRUE(hfxgen::bound_problem(""));
}

}  // namespace
