// One-step installer build.
#include "build_installer.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "compress.h"
#include "errors.h"
#include "fsutil.h"
#include "image_data.h"
#include "image_splice.h"
#include "install_paths.h"
#include "interrupt.h"
#include "payload_copy.h"
#include "process.h"
#include "signing.h"
#include "stub_cache.h"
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

// Why the core cannot be used, with the option to mend it; "" when it can.
std::string core_problem(const Toolchain &toolchain)
{
    if (!fs::is_regular_file(toolchain.core_lib))
        return "core library \"" + toolchain.core_lib.string() + "\" not found (see --core-lib)";
    for (const fs::path &dir : toolchain.include_dirs)
        if (fs::is_regular_file(dir / "payload" / "payload.h"))
            return "";
    return "payload/payload.h not found in the include directories (see --include-dir)";
}

constexpr const char *kStubName = "stub";

void put_in_place(TempFile &image, const fs::path &output)
{
    if (fchmod(image.fd(), 0755) != 0)
        throw Error(with_errno("cannot write \"" + output.string() + "\"", errno));
    image.close();
    if (std::rename(image.path().c_str(), output.c_str()) != 0)
        throw Error(with_errno("cannot write \"" + output.string() + "\"", errno));
    image.release();
}

// Compressed frames hold about the payload's size.  In a memory file system
// they are never written back to disk; $TMPDIR, when set, wins, and so does
// the usual temporary directory when memory lacks room for twice the payload.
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

// Writes the image into `image` from the stub: the payload first (which
// takes the checksums), then the table that records them, then the rest.
void write_image(Manifest &manifest, const fs::path &stub, const TempFile &image, unsigned jobs)
{
    // The table's size does not depend on the checksums: a first pass
    // places the payload.
    ImageData planned = image_data(manifest);
    SplicedImage spliced(stub, planned);
    copy_payload(manifest, planned.payload_offsets, image.fd(), image.path(),
                 spliced.payload_offset(), jobs);
    throw_if_interrupted();
    spliced.write(image.fd(), image.path(), image_data(manifest));
    if (ftruncate(image.fd(), static_cast<off_t>(spliced.size())) != 0)
        throw Error(with_errno("cannot write \"" + image.path().string() + "\"", errno));
}

}  // namespace

StubBuild::StubBuild(const BuildOptions &options)
{
    Toolchain toolchain = toolchain_for(options);
    core_problem_ = core_problem(toolchain);
    if (!core_problem_.empty())
        return;
    catch_interrupts();
    dir_ = std::make_unique<TempDir>(fs::temp_directory_path() / "hfxgen-XXXXXX");
    fs::path dir = dir_->path();
    std::string anchor = anchor_source(), script = image_linker_script();
    write_whole_file(dir / kAnchorSource, anchor);
    write_whole_file(dir / kStubLinkerScript, script);
    link_ = std::async(std::launch::async, [toolchain, dir, anchor, script] {
        std::optional<StubCache> cache;
        // Keeping is best effort: a cache that fails only costs the link.
        try {
            cache.emplace(toolchain, anchor, script);
            if (cache->fetch(dir / kStubName))
                return;
        } catch (const std::exception &) {
            cache.reset();
        }
        run_commands({stub_command(toolchain, dir / kStubName)}, dir, 1);
        try {
            if (cache)
                cache->keep(dir / kStubName);
        } catch (const std::exception &) {
        }
    });
}

StubBuild::~StubBuild()
{
    if (link_.valid())
        link_.wait();
}

fs::path StubBuild::path()
{
    if (!core_problem_.empty())
        throw Error(core_problem_);
    link_.get();
    return dir_->path() / kStubName;
}

void build_installer(Manifest &manifest, const BuildOptions &options, StubBuild &stub)
{
    fs::path output = fs::absolute(options.output);
    std::error_code ignored;
    fs::create_directories(output.parent_path(), ignored);

    catch_interrupts();
    throw_if_interrupted();
    unsigned jobs = job_count(options.jobs);
    TempDir work(scratch_base(manifest) / "hfxgen-XXXXXX");
    // The layout follows the stored sizes, so compression comes first.
    compress_payload(manifest, work.path(), jobs);
    throw_if_interrupted();
    fs::path linked = stub.path();
    TempFile image(output.string() + ".hfxgen-XXXXXX");
    write_image(manifest, linked, image, jobs);
    throw_if_interrupted();
    // Signed before it takes its name: no unsigned copy ever stands there.
    if (options.sign_key)
        sign_image(image.path(), *options.sign_key);
    put_in_place(image, output);
}

}  // namespace hfxgen
