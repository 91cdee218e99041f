// One-step installer build.
#include "build_installer.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "compress.h"
#include "errors.h"
#include "fsutil.h"
#include "install_paths.h"
#include "interrupt.h"
#include "payload_scan.h"
#include "process.h"
#include "render.h"
#include "signing.h"
#include "toolchain.h"

namespace hfxgen
{

namespace fs = std::filesystem;

namespace
{

Toolchain toolchain_for(const BuildOptions &options)
{
    Toolchain toolchain;
    toolchain.compiler = compiler_from_environment();
    toolchain.core_lib = fs::absolute(options.core_lib.value_or(default_core_lib()));
    toolchain.keep_symbols = options.keep_symbols;
    toolchain.include_dirs = options.include_dirs;
    if (toolchain.include_dirs.empty())
        toolchain.include_dirs.push_back(default_include_dir());
    for (fs::path &dir : toolchain.include_dirs)
        dir = fs::absolute(dir);
    return toolchain;
}

// Fails early, with the option to use, when the core is not where expected.
void check_core(const Toolchain &toolchain)
{
    if (!fs::is_regular_file(toolchain.core_lib))
        throw Error("core library \"" + toolchain.core_lib.string() +
                    "\" not found (see --core-lib)");
    for (const fs::path &dir : toolchain.include_dirs)
        if (fs::is_regular_file(dir / "payload" / "payload.h"))
            return;
    throw Error("payload/payload.h not found in the include directories (see --include-dir)");
}

// Writes `source` into `dir`; returns its object's name and appends its
// compile command.
std::string write_source(const GeneratedFile &source, const Toolchain &toolchain,
                         const fs::path &dir, std::vector<Command> &commands)
{
    write_whole_file(dir / source.name, source.text);
    commands.push_back(compile_command(toolchain, source.name));
    return object_name(source.name);
}

// Compiles every generated source in `dir`; returns the objects, metadata.o
// first.  The chunk sources need only the sizes, so they compile while
// another thread reads the payload for its checksums, which only metadata.cc
// holds; metadata.cc joins the compiles as soon as it is written (with
// thousands of files it is the longest compile of all).
std::vector<std::string> compile_all(Manifest &manifest, const Toolchain &toolchain,
                                     const fs::path &dir, unsigned jobs)
{
    // The layout follows the stored sizes, so compression comes first.
    compress_payload(manifest, dir, jobs);
    throw_if_interrupted();
    Layout layout = layout_of(manifest);
    std::vector<std::string> objects{object_name(kMetadataSource)};
    std::vector<Command> commands;
    for (const GeneratedFile &source : render_chunk_sources(manifest, layout))
        objects.push_back(write_source(source, toolchain, dir, commands));
    std::future<Command> metadata = std::async(std::launch::async, [&] {
        compute_checksums(manifest);
        std::vector<Command> command;
        write_source(render_metadata(manifest, layout), toolchain, dir, command);
        return command.front();
    });
    run_commands(commands, dir, jobs, &metadata);
    return objects;
}

void put_in_place(TempFile &linked, const fs::path &output)
{
    if (chmod(linked.path().c_str(), 0755) != 0 ||
        std::rename(linked.path().c_str(), output.c_str()) != 0)
        throw Error(with_errno("cannot write \"" + output.string() + "\"", errno));
    linked.release();
}

// The objects hold a copy of the whole payload.  In a memory file system they
// are never written back to disk, which makes a build of a large payload
// about twice as fast here.  $TMPDIR, when set, wins; so does the usual
// temporary directory when memory lacks room for twice the payload.
fs::path scratch_base(const Manifest &manifest)
{
    const char *memory = "/dev/shm";
    struct statvfs room;
    if (getenv("TMPDIR") || access(memory, W_OK | X_OK) != 0 || statvfs(memory, &room) != 0)
        return fs::temp_directory_path();
    uint64_t payload = 0;
    for (const FileEntry &file : manifest.files)
        payload += file.size;
    uint64_t free_bytes = static_cast<uint64_t>(room.f_bavail) * room.f_frsize;
    if (free_bytes / 2 < payload + (uint64_t{64} << 20))
        return fs::temp_directory_path();
    return memory;
}

}  // namespace

void build_installer(Manifest &manifest, const BuildOptions &options)
{
    Toolchain toolchain = toolchain_for(options);
    check_core(toolchain);
    fs::path output = fs::absolute(options.output);
    std::error_code ignored;
    fs::create_directories(output.parent_path(), ignored);

    catch_interrupts();
    TempDir work(scratch_base(manifest) / "hfxgen-XXXXXX");
    std::vector<std::string> objects =
        compile_all(manifest, toolchain, work.path(), job_count(options.jobs));
    throw_if_interrupted();
    write_whole_file(work.path() / kPayloadLinkerScript, payload_linker_script());
    TempFile linked(output.string() + ".hfxgen-XXXXXX");
    run_commands({link_command(toolchain, objects, linked.path())}, work.path(), 1);
    throw_if_interrupted();
    // Signed before it takes its name: no unsigned copy ever stands there.
    if (options.sign_key)
        sign_image(linked.path(), *options.sign_key);
    put_in_place(linked, output);
}

}  // namespace hfxgen
