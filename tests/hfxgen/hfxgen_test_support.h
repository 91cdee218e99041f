// Shared helpers of the hfxgen tests: scratch directories, small files, and
// running the hfxgen executable with its output captured.
#ifndef HFXGEN_TEST_SUPPORT_H
#define HFXGEN_TEST_SUPPORT_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace hfxgen_test
{

namespace fs = std::filesystem;

// A fresh directory for one test, removed afterwards.
class Scratch
{
  public:
    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "hfxgen-test-XXXXXX").string();
        path_ = fs::canonical(mkdtemp(pattern.data()));  // paths hfxgen prints are canonical too
    }
    ~Scratch() { fs::remove_all(path_); }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;

    const fs::path &path() const { return path_; }
    fs::path operator/(const std::string &name) const { return path_ / name; }

  private:
    fs::path path_;
};

inline void write_file(const fs::path &path, const std::string &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `size` bytes that differ from chunk to chunk and from file to file.
inline std::string pattern_bytes(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (char &c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Every regular file below `dir` by relative name, with its content.
inline std::map<std::string, std::string> tree(const fs::path &dir)
{
    std::map<std::string, std::string> files;
    if (!fs::exists(dir))
        return files;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), dir).string()] = read_file(entry.path());
    return files;
}

// Every entry below `dir` (files, directories, FIFOs...) by relative name,
// sorted; contents are not read.
inline std::vector<std::string> listing(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dir))
        names.push_back(fs::relative(entry.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

struct Run {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs `argv` in `cwd` with standard output and error captured in files.
inline Run run(const std::vector<std::string> &argv, const fs::path &cwd,
               const std::map<std::string, std::string> &env = {})
{
    Scratch capture;
    fs::path out = capture / "out", err = capture / "err";
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        for (const auto &[name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<char *> args;
        for (const std::string &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        if (chdir(cwd.c_str()) == 0)
            execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}

// Runs hfxgen with `args` in `cwd`.  Kept cores are off unless `env` says
// otherwise: every test of a build sees its link, and none writes the
// user's cache.
inline Run hfxgen(const std::vector<std::string> &args, const fs::path &cwd,
                  const std::map<std::string, std::string> &env = {})
{
    std::vector<std::string> argv{HFXGEN_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::map<std::string, std::string> environment = env;
    environment.emplace("HFXGEN_CACHE_DIR", "off");
    return run(argv, cwd, environment);
}

// The installer's headers, for the installers the tests build.
inline const fs::path kIncludeDir = fs::path(HFX_TEST_DATA_DIR) / "../../../src";

// `hfxgen build MANIFEST -o OUTPUT` in `cwd` against the real installer
// core, with `extra` arguments after.
inline Run build_with_core(const fs::path &manifest, const std::string &output, const fs::path &cwd,
                           const std::vector<std::string> &extra = {})
{
    std::vector<std::string> args{"build",         manifest.string(),   "-o",
                                  output,          "--core-lib",        HFX_CORE_LIB,
                                  "--include-dir", kIncludeDir.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return hfxgen(args, cwd);
}

// A test name for gtest from a case's label: letters and digits kept, the
// rest '_'.
inline std::string test_name(const std::string &label)
{
    std::string name;
    for (char c : label)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// A [patch] table with every required key; `extra` adds lines.
inline std::string patch_table(const std::string &extra = "")
{
    return "[patch]\n"
           "product = \"COF-A\"\n"
           "target_version = \"Stashwell_7.2.1\"\n"
           "parent_ticket = 1001\n"
           "service_ticket = 2002\n"
           "hfx = 3\n"
           "platform = \"linux-x86_64\"\n"
           "readme = \"Fixes things.\\n\"\n" +
           extra;
}

// A [[file]] table for `source` installed in `dir`; `extra` adds lines.
inline std::string file_table(const std::string &source, const std::string &dir = "/stashwell/bin",
                              const std::string &extra = "")
{
    return "\n[[file]]\nsource = \"" + source + "\"\ndir = \"" + dir + "\"\n" + extra;
}

}  // namespace hfxgen_test

#endif
