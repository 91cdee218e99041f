// End-to-end harness: builds real static installers from test manifests and
// runs them in a fresh fake host tree under chroot, so that every test sees
// the installer exactly as an administrator does: stdout, stderr, exit
// status, session log and the files left behind.
//
// Nothing here touches the real machine's /etc, /opt, /usr, /var or /inst:
// every path a test names lies below the fake host's root.
#ifndef HFX_TESTS_E2E_HARNESS_H
#define HFX_TESTS_E2E_HARNESS_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace e2e
{

// A patch to build: the manifest's text and its payload files, by the names
// the manifest's `source` keys use.
struct Patch {
    std::string manifest;
    std::map<std::string, std::string> files;
};

// Builds (or takes from the on-disk cache) the static installer of `patch`
// and returns its path; `build_args` go to `hfxgen build`.  Fails the
// current test when hfxgen fails.
//
// With HFX_E2E_BUILD=packed-signed in the environment every installer is
// built compressed (compress = "zstd") and signed with test_key("e2e"), so
// that the whole suite runs once more on such builds and must see exactly
// what it sees on plain ones; with HFX_E2E_BUILD=delta, with deltas
// (delta_builds()).
std::string build_installer(const Patch &patch, const std::vector<std::string> &build_args = {});

// `hfxgen check` of `patch` as written (its manifest named "manifest.toml"
// in the messages): the exit status and everything it printed.
struct CheckResult {
    int status = -1;
    std::string output;
};
CheckResult check_patch(const Patch &patch);

// hfxgen with `args`, its CPU time limited to `cpu_seconds` (SIGXCPU past
// it: status -1): the exit status and everything it printed.
CheckResult run_hfxgen(const std::vector<std::string> &args, int cpu_seconds);

// True in the run of the suite on compressed, signed builds.
bool packed_signed_builds();

// True in the run of the suite on delta builds: every file whose original
// the product host holds (k_product_originals) is stored as a delta
// against it, so that each road must look exactly as on a plain build.
bool delta_builds();

// The originals of the product host (product_host.h), by their place below
// the product root.
inline const std::pair<const char *, const char *> k_product_originals[] = {
    {"/stashwell/bin/catalogd", "old catalogd\n"},
    {"/stashwell/lib/libindex.so", "old index\n"},
};

// The POSIX cksum of `bytes`, as the cksum tool gives it.
uint32_t cksum_of(const std::string &bytes);

// A signing key pair made once in the work directory: returns the path
// without suffix ("<path>.key", "<path>.pub").
std::string test_key(const std::string &name);

// The result of one run.
struct RunResult {
    std::string out;  // standard output
    std::string err;  // standard error
    int status = -1;  // exit status, or 128 + signal
    std::string log;  // the session log afterwards ("" when absent)
};

// Where the installer's standard output and error go.
enum class Streams {
    apart,     // a pipe each: RunResult::out and ::err
    one_pipe,  // both into one pipe, as `2>&1 | cat`: all in RunResult::out
    one_file,  // both into one file, as `>file 2>&1`: all in RunResult::out
};

struct RunOptions {
    std::string stdin_text;  // fed to standard input, then closed
    Streams streams = Streams::apart;
    std::string cwd = "/";  // working directory inside the host
    int uid = 0;            // run as this user and group
    int gid = 0;
    std::string log_path = "/usr/zelvo/pack/pack.history";
    // When set, the run goes through this program outside the host (a
    // tracer, a capability drop): it is handed "/usr/sbin/chroot", the
    // user, the host root, "/hfxinstaller" and the arguments.  Such runs
    // start in "/" of the host.
    std::vector<std::string> wrapper;
    // The most CPU time the run may take (0: no limit); a run past it ends
    // by SIGXCPU, which a test sees as status 152.
    int cpu_seconds = 0;
    // The system may refuse to start the installer at all (a file too
    // damaged to execute): status 126 is then a result, not a harness error.
    bool may_not_start = false;
};

// A fresh fake host tree: a static busybox as /bin/sh and the usual tools,
// an empty product root "/usr/zelvo", /tmp.  Removed when it goes away.
class FakeHost
{
  public:
    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost &) = delete;
    FakeHost &operator=(const FakeHost &) = delete;

    const std::string &root() const { return root_; }
    std::string host_path(const std::string &path) const { return root_ + path; }

    void write(const std::string &path, const std::string &content, int mode = 0644);
    void mkdir(const std::string &path, int mode = 0755);
    std::string read(const std::string &path) const;
    bool exists(const std::string &path) const;
    int mode(const std::string &path) const;  // permission bits, -1 when absent

    // Copies the installer to /hfxinstaller inside the host.
    void add_installer(const std::string &installer);

    // Runs /hfxinstaller with `args` under chroot.
    RunResult run(const std::vector<std::string> &args, const RunOptions &options = {});

    // Every entry below `dir` (inside the host), one line each:
    // "<type> <mode> <size> <path>", sorted; a stable picture of a tree.
    std::string tree(const std::string &dir) const;

  private:
    std::string root_;
};

// The whole content of the file `path` of this machine ("" when absent).
std::string read_file(const std::string &path);

// The log with its time stamps replaced by "(TIME)", so it can be compared.
std::string mask_times(const std::string &log);

// The contents of tests/e2e/expected/<name>.
std::string expected(const std::string &name);

// True when this process can chroot (root, or a user namespace works);
// otherwise `why` says what is missing.
bool can_run_hosts(std::string *why);

}  // namespace e2e

// Skips the current test with a clear reason where hosts cannot run.
#define E2E_REQUIRE_HOSTS()                                                                        \
    do {                                                                                           \
        std::string why_;                                                                          \
        if (!e2e::can_run_hosts(&why_))                                                            \
            GTEST_SKIP() << "end-to-end hosts unavailable: " << why_;                              \
    } while (0)

#endif
