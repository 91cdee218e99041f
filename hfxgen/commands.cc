// The hfxgen subcommands.
#include "commands.h"

#include "depfile.h"
#include "fsutil.h"
#include "manifest_load.h"
#include "output_dir.h"
#include "render.h"

namespace hfxgen
{

namespace
{

void write_depfile(const std::optional<std::filesystem::path> &depfile,
                   const std::filesystem::path &target, const Manifest &manifest)
{
    if (depfile)
        write_file_atomically(*depfile, depfile_text(target, manifest.inputs));
}

}  // namespace

void run_check(const std::string &manifest)
{
    load_manifest(manifest);
}

void run_generate(const std::string &manifest, const std::filesystem::path &dir,
                  const std::optional<std::filesystem::path> &depfile)
{
    Manifest loaded = load_manifest(manifest);
    write_output_dir(dir, render_sources(loaded));
    write_depfile(depfile, dir, loaded);
}

void run_build(const std::string &manifest, const BuildOptions &options,
               const std::optional<std::filesystem::path> &depfile)
{
    Manifest loaded = load_manifest(manifest, Measure::sizes);
    build_installer(loaded, options);
    write_depfile(depfile, options.output, loaded);
}

}  // namespace hfxgen
