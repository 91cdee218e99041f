// The built-in disclaimer and the disclaimer format check.
#include "disclaimer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{

TEST(Disclaimer, DefaultIsAHeadingAndEightShortLinesNamingTheProductOnce)
{
    std::string text(hfxgen::default_disclaimer());
    const std::string heading = "\nDISCLAIMER:\n-----------\n";
    // A comparison result of 0 means the text begins with the heading exactly.
    ASSERT_EQ(text.compare(0, heading.size(), heading), 0);
    std::string note = text.substr(heading.size());
    ASSERT_FALSE(note.empty());
    EXPECT_EQ(note.back(), '\n');
    std::istringstream lines(note);
    int count = 0;
    // Because the note ends in a newline, getline yields no empty last line, so count is the
    // number of real lines.
    for (std::string line; std::getline(lines, line); count++)
        EXPECT_LE(line.size(), 78u) << line;
    EXPECT_EQ(count, 8);
    // The text after << is built only when the expectation fails, and only then is the optional
    // dereferenced.
    EXPECT_FALSE(hfxgen::disclaimer_problem(text)) << *hfxgen::disclaimer_problem(text);
}

TEST(Disclaimer, FormatMustHoldExactlyOneProductNameAndNoOtherConversion)
{
    struct Case {
        std::string text;
        std::string problem;  // "" when the text is fine
    };
    const Case cases[] = {
        {"Use of %s is at your own risk.\n", ""},
        {"100%% tested %s software", ""},
        {"no name here", R"(must contain exactly one "%s" (the product name), found 0)"},
        {"%s and %s", R"(must contain exactly one "%s" (the product name), found 2)"},
        {"%s costs %d",
         R"("%d" is not allowed: only one "%s" (the product name) and "%%" may appear)"},
        {"%5s", R"("%5" is not allowed: only one "%s" (the product name) and "%%" may appear)"},
        {"%n%s", R"("%n" is not allowed: only one "%s" (the product name) and "%%" may appear)"},
        {"%s at 100%", R"(ends in a lone "%" (write "%%" for a percent sign))"},
    };
    for (const Case &c : cases) {
        std::optional<std::string> problem = hfxgen::disclaimer_problem(c.text);
        // value_or("") turns "no problem" into "", the empty string each fine case expects. The
        // "%5s" case reports "%5", the percent sign and the character after it.
        EXPECT_EQ(problem.value_or(""), c.problem) << c.text;
    }
}

}  // namespace
