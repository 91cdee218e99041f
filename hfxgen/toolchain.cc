// Compile and link command lines for installers.
#include "toolchain.h"

#include <cstdlib>
#include <sstream>

namespace hfxgen
{

Command compiler_from_environment()
{
    const char *cxx = std::getenv("CXX");
    Command command;
    std::istringstream words(cxx ? cxx : "");
    for (std::string word; words >> word;)
        command.push_back(word);
    if (command.empty())
        command.push_back("c++");
    return command;
}

Command stub_command(const Toolchain &toolchain, const std::filesystem::path &output)
{
    // The anchor is placeholders only: no optimisation, and no -g keeps paths
    // out of the image.  No build ID: the installer checks its files by
    // checksum, and the splice changes the image afterwards anyway.
    Command command = toolchain.compiler;
    command.insert(command.end(), {"-std=c++20", "-O0"});
    for (const std::filesystem::path &dir : toolchain.include_dirs)
        command.push_back("-I" + dir.string());
    command.insert(command.end(),
                   {"-static", "-Wl,--gc-sections", "-Wl,--build-id=none",
                    // The installer starts with its own size check.
                    "-Wl,-u,hfx_entry", "-Wl,-e,hfx_entry",
                    std::string("-Wl,-T,") + kStubLinkerScript, "-o", output.string()});
    // Symbols and debug information would only grow every installer and
    // every backup directory that keeps a copy of it.
    if (!toolchain.keep_symbols)
        command.push_back("-s");
    command.push_back(kAnchorSource);
    command.push_back(toolchain.core_lib.string());
    // What the core links against, as archives in a static link.
    command.insert(command.end(), {"-lzstd", "-lsodium", "-pthread"});
    return command;
}

}  // namespace hfxgen
