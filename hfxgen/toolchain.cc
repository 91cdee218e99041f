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

std::string object_name(const std::string &source)
{
    return std::filesystem::path(source).replace_extension(".o").string();
}

Command compile_command(const Toolchain &toolchain, const std::string &source)
{
    // Data only: optimisation buys nothing, and no -g keeps paths out of the
    // objects (the sources are named relative to the working directory).
    Command command = toolchain.compiler;
    command.insert(command.end(), {"-std=c++20", "-O0"});
    for (const std::filesystem::path &dir : toolchain.include_dirs)
        command.push_back("-I" + dir.string());
    command.insert(command.end(), {"-c", source, "-o", object_name(source)});
    return command;
}

// The program's code reaches its data and the end of its image ("_end")
// through 32-bit offsets, so nothing large may lie between them.  The payload
// gets a load segment of its own at 1 TiB, after the default layout is done
// (the non-allocated .comment resets the location counter, so "_end" keeps
// its place); the chunk records reach it through 64-bit pointers.
std::string payload_linker_script()
{
    return std::string("SECTIONS\n{\n  ") + kPayloadSection + " 0x10000000000 : { KEEP(*(" +
           kPayloadSection + ")) }\n}\nINSERT AFTER .comment;\n";
}

Command link_command(const Toolchain &toolchain, const std::vector<std::string> &objects,
                     const std::filesystem::path &output)
{
    // No build ID: hashing a payload of hundreds of MiB costs the linker more
    // than the rest of the link, and the installer checks its files by
    // checksum anyway.
    Command command = toolchain.compiler;
    command.insert(command.end(),
                   {"-static", "-Wl,--gc-sections", "-Wl,--build-id=none",
                    std::string("-Wl,-T,") + kPayloadLinkerScript, "-o", output.string()});
    // Symbols and debug information would only grow every installer and
    // every backup directory that keeps a copy of it.
    if (!toolchain.keep_symbols)
        command.push_back("-s");
    command.insert(command.end(), objects.begin(), objects.end());
    command.push_back(toolchain.core_lib.string());
    // What the core links against, as archives in a static link.
    command.insert(command.end(), {"-lzstd", "-lsodium", "-pthread"});
    return command;
}

}  // namespace hfxgen
