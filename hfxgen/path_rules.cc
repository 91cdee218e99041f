// Path forms of manifest texts.
#include "path_rules.h"

namespace hfxgen
{

namespace
{

bool bad_component(std::string_view part)
{
    // An empty component comes from a doubled slash or a trailing slash.
    return part.empty() || part == "." || part == "..";
}

}  // namespace

size_t control_character(std::string_view text)
{
    // The position returned is 1-based, so 0 means no control character was found. For example,
    // "a\tb" gives 2. DEL counts as a control character, while bytes of 0x80 and above pass.
    for (size_t i = 0; i < text.size(); i++)
        if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7f)
            return i + 1;
    return 0;
}

std::optional<std::string> control_character_problem(std::string_view text)
{
    if (size_t at = control_character(text))
        return "must not contain control characters (character " + std::to_string(at) +
               " is one): the installer lists names and directories one a line";
    return std::nullopt;
}

std::optional<std::string> absolute_path_problem(std::string_view text)
{
    if (std::optional<std::string> problem = control_character_problem(text))
        return problem;
    bool good = !text.empty() && text.front() == '/';
    // "/" on its own is accepted. Otherwise each component between slashes is checked, and then
    // the part after the last slash. For example, "/a//b" fails at the empty component, and "/a/"
    // fails because its last component is empty.
    if (good && text != "/") {
        std::string_view rest = text.substr(1);
        for (size_t slash; good && (slash = rest.find('/')) != std::string_view::npos;
             rest.remove_prefix(slash + 1))
            good = !bad_component(rest.substr(0, slash));
        good = good && !bad_component(rest);
    }
    if (good)
        return std::nullopt;
    return "\"" + std::string(text) +
           "\" is not an absolute, normalised directory such as \"/stashwell/bin\": it must "
           "begin with \"/\" and consist of names separated by single \"/\", without a "
           "trailing \"/\" and without \".\" or \"..\"";
}

std::optional<std::string> component_problem(std::string_view text)
{
    if (std::optional<std::string> problem = control_character_problem(text))
        return problem;
    // The text passes only when it is non-empty, is neither "." nor "..", and contains no slash.
    if (!bad_component(text) && text.find('/') == std::string_view::npos)
        return std::nullopt;
    return "\"" + std::string(text) +
           "\" must be a single path component: not empty, not \".\" or \"..\", without \"/\"";
}

}  // namespace hfxgen
