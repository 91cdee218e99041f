// Make-style dependency files: they tell the build tool which files an
// installer was made from, including the payload sources that the compiler's
// own dependency output cannot see (.incbin reads them in the assembler).
#ifndef HFXGEN_DEPFILE_H
#define HFXGEN_DEPFILE_H

#include <filesystem>
#include <string>
#include <vector>

namespace hfxgen
{

// "target: input input ...", escaped for make and Ninja.
std::string depfile_text(const std::filesystem::path &target,
                         const std::vector<std::filesystem::path> &inputs);

}  // namespace hfxgen

#endif
