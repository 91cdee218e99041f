// The hfxgen subcommands, independent of command-line parsing.
#ifndef HFXGEN_COMMANDS_H
#define HFXGEN_COMMANDS_H

#include <filesystem>
#include <optional>
#include <string>

#include "build_installer.h"

namespace hfxgen
{

// Checks the manifest and measures its sources; writes nothing.
void run_check(const std::string &manifest);

// Writes metadata.cc and chunks<N>.cc into `dir`.
void run_generate(const std::string &manifest, const std::filesystem::path &dir,
                  const std::optional<std::filesystem::path> &depfile);

// Builds the static installer options.output.
void run_build(const std::string &manifest, const BuildOptions &options,
               const std::optional<std::filesystem::path> &depfile);

}  // namespace hfxgen

#endif
