// Path forms of manifest texts.
#include "path_rules.h"

namespace hfxgen
{

namespace
{

bool bad_component(std::string_view part)
{
    return part.empty() || part == "." || part == "..";
}

}  // namespace

std::optional<std::string> absolute_path_problem(std::string_view text)
{
    bool good = !text.empty() && text.front() == '/';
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
    if (!bad_component(text) && text.find('/') == std::string_view::npos)
        return std::nullopt;
    return "\"" + std::string(text) +
           "\" must be a single path component: not empty, not \".\" or \"..\", without \"/\"";
}

}  // namespace hfxgen
