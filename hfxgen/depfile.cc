// Dependency file text.
#include "depfile.h"

namespace hfxgen
{

namespace
{

std::string escaped(const std::string &path)
{
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#')
            out += '\\';
        if (c == '$')
            out += '$';
        out += c;
    }
    return out;
}

}  // namespace

std::string depfile_text(const std::filesystem::path &target,
                         const std::vector<std::filesystem::path> &inputs)
{
    std::string text = escaped(target.string()) + ":";
    // Each input goes on its own continuation line after the target.
    for (const std::filesystem::path &input : inputs)
        text += " \\\n  " + escaped(input.string());
    return text + "\n";
}

}  // namespace hfxgen
