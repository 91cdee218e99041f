// The built-in legal disclaimer and the disclaimer format check.
#include "disclaimer.h"

#include "installer_limits.h"

namespace hfxgen
{

namespace
{

// The one conversion is the "%s" for the product name, so this text passes disclaimer_problem.
constexpr std::string_view kDefault =
    "\nDISCLAIMER:\n-----------\n"
    "This engineering patch corrects specific problems in the %s software.\n"
    "It has not been through the full qualification of a general release and\n"
    "is provided \"as is\", without warranty of any kind, express or implied,\n"
    "including fitness for a particular purpose. Install it only on systems\n"
    "affected by the problems it addresses, and only as directed by support.\n"
    "No liability is accepted for loss of data or service arising from its use.\n"
    "Back up the system before installing, and move to the next general\n"
    "release that includes these corrections as soon as it is available.\n";

}  // namespace

std::string_view default_disclaimer()
{
    return kDefault;
}

// Reads each '%' together with the byte after it. A "%s" is counted, a "%%" is skipped as a
// literal percent, and any other pair fails at once. For example "a %s b %%" passes with one name,
// while "%d" fails on the conversion.
std::optional<std::string> disclaimer_problem(std::string_view text)
{
    int names = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '%')
            continue;
        if (i + 1 == text.size())
            return "ends in a lone \"%\" (write \"%%\" for a percent sign)";
        char conversion = text[++i];
        if (conversion == 's')
            names++;
        else if (conversion != '%')
            return "\"%" + std::string(1, conversion) +
                   "\" is not allowed: only one \"%s\" (the product name) and \"%%\" may appear";
    }
    // A text with no "%s", or with two, fails here after the whole text has been checked.
    if (names != 1)
        return "must contain exactly one \"%s\" (the product name), found " + std::to_string(names);
    return std::nullopt;
}

std::optional<std::string> disclaimer_fit_problem(std::string_view text,
                                                  std::string_view product_code)
{
    // Only one exact product code selects the first name; every other code, the empty one
    // included, selects the second.
    std::string_view product = product_code == "COF-A" ? "Coffer" : "Stashwell";
    size_t length = 0;
    // Counts the bytes printf would produce. Each iteration adds one; for "%s" the skipped 's' and
    // size() - 1 more make the pair count as the whole name, and "%%" counts as one byte. With a
    // 9-byte name, "A%s." gives 1 + 9 + 1 = 11. Reading text[++i] needs disclaimer_problem to have
    // ruled out a trailing lone '%'.
    for (size_t i = 0; i < text.size(); i++, length++)
        if (text[i] == '%' && text[++i] == 's')
            length += product.size() - 1;
    // The count leaves out the terminating NUL, so it must stay strictly below the buffer size.
    if (length < kDisplayBuffer)
        return std::nullopt;
    return "with \"" + std::string(product) + "\" filled in, the disclaimer is " +
           std::to_string(length) + " bytes; the installer shows it through its " +
           std::to_string(kDisplayBuffer) + "-byte display buffer, so at most " +
           std::to_string(kDisplayBuffer - 1) + " fit";
}

}  // namespace hfxgen
