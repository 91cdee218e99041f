// The hfxgen subcommands, independent of command-line parsing.
#ifndef HFXGEN_COMMANDS_H
#define HFXGEN_COMMANDS_H

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// Writes NAME.key and NAME.pub and tells where.
void run_keygen(const std::string &name);

// Signs a built installer in place.
void run_sign(const std::filesystem::path &installer, const std::filesystem::path &key);

// Prints what the signature check found; returns the exit status (0 good,
// 1 not good).
int run_verify(const std::filesystem::path &installer,
               const std::vector<std::filesystem::path> &keys);

// Prints what the installer holds, as text or JSON.
void run_inspect(const std::filesystem::path &installer, bool json);

}  // namespace hfxgen

#endif
