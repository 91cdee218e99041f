// The hfxgen subcommands.
#include "commands.h"

#include <iostream>

#include "compress.h"
#include "depfile.h"
#include "fsutil.h"
#include "interrupt.h"
#include "manifest_load.h"
#include "output_dir.h"
#include "process.h"
#include "render.h"
#include "signing.h"

namespace hfxgen
{

namespace
{

// Writes nothing when no depfile was asked for; otherwise lists every path in manifest.inputs as a
// prerequisite of `target`, written atomically.
void write_depfile(const std::optional<std::filesystem::path> &depfile,
                   const std::filesystem::path &target, const Manifest &manifest)
{
    if (depfile)
        write_file_atomically(*depfile, depfile_text(target, manifest.inputs));
}

// Runs before the manifest is loaded, so a depfile that cannot be replaced stops the command
// before any long work.
void check_depfile(const std::optional<std::filesystem::path> &depfile)
{
    if (depfile)
        check_replaceable_file(*depfile);
}

// Warnings go out once the manifest is accepted, before any long work.
Manifest load_and_warn(const std::string &manifest, Measure measure)
{
    Manifest loaded = load_manifest(manifest, measure);
    for (const std::string &warning : loaded.warnings)
        std::cerr << warning << '\n';
    return loaded;
}

}  // namespace

// The loaded manifest is dropped: only the errors load_manifest throws and the warnings it prints
// matter here.
void run_check(const std::string &manifest)
{
    load_and_warn(manifest, Measure::sizes_and_checksums);
}

void run_generate(const std::string &manifest, const std::filesystem::path &dir,
                  const std::optional<std::filesystem::path> &depfile)
{
    check_depfile(depfile);
    Manifest loaded = load_and_warn(manifest, Measure::sizes_and_checksums);
    // Interrupts are caught only once loading is done; the callback's throw_if_interrupted after
    // rendering lets an interrupt abandon the staged directory.
    catch_interrupts();
    // Compressed files go straight into the new directory, never through memory.
    write_output_dir(dir,
                     [&](const std::filesystem::path &staged, const std::filesystem::path &target) {
                         compress_payload(loaded, staged, job_count(0));
                         // The frames were written into `staged`, but the rendered sources must
                         // name where they end up, so `packed` is rewritten to point into `target`
                         // before rendering.
                         point_packed_at(loaded, target);
                         std::vector<GeneratedFile> sources = render_sources(loaded);
                         throw_if_interrupted();
                         return sources;
                     });
    // Reached only when write_output_dir returned, so the depfile never names a directory that was
    // not written.
    write_depfile(depfile, dir, loaded);
}

void run_build(const std::string &manifest, const BuildOptions &options,
               const std::optional<std::filesystem::path> &depfile)
{
    check_replaceable_file(options.output);
    check_depfile(depfile);
    // The core links while the manifest is read.
    StubBuild stub(options);
    // Unlike run_generate, only sizes are measured here, not checksums.
    Manifest loaded = load_and_warn(manifest, Measure::sizes);
    // The signing key is checked after the manifest is accepted but before the installer is built.
    if (options.sign_key)
        check_secret_key(*options.sign_key);
    build_installer(loaded, options, stub);
    write_depfile(depfile, options.output, loaded);
}

void run_keygen(const std::string &name)
{
    std::string public_text = generate_key_pair(name);
    std::cout << "Wrote " << name << ".key (secret, keep it private) and " << name << ".pub:\n"
              << public_text << '\n';
}

void run_sign(const std::filesystem::path &installer, const std::filesystem::path &key)
{
    sign_image(installer, key);
}

int run_verify(const std::filesystem::path &installer,
               const std::vector<std::filesystem::path> &keys)
{
    VerifyResult result = verify_image(installer, keys);
    (result.good ? std::cout : std::cerr) << result.message << '\n';
    // Good results go to stdout, all others to stderr; the exit status is 0 or 1 to match.
    return result.good ? 0 : 1;
}

}  // namespace hfxgen
