// Fault-suite helpers: a product patch of several files with the originals it
// replaces, runs of the installer under strace (kills and injected errors at
// chosen system calls), the invariants that must hold after any fault, and the
// checks on what a run leaves behind.
#ifndef HFX_TESTS_FAULTS_FAULT_HOST_H
#define HFX_TESTS_FAULTS_FAULT_HOST_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "product_host.h"

namespace faults
{

using Args = std::vector<std::string>;

// The runs the suites break: an unattended installation and uninstallation.
inline const Args k_install = {"-force", "-no_questions"};
inline const Args k_uninstall = {"-force", "-no_questions", "-uninstall"};

// A replaced file of several_files() over 64 KiB, and the patch's journal.
inline const char k_store[] = "/usr/zelvo/stashwell/lib/libstore.so";
inline const std::string k_journal = std::string(e2e::k_backup_dir) + "/hfxinstaller.journal";

// The long form tries every point; the quick form a spread of them.
bool long_form();

// True when strace, setpriv, chattr and root are at hand.
bool fault_tools(std::string *why);

// A patch and the product state it meets.
struct ProductCase {
    e2e::Patch patch;
    std::map<std::string, std::string> originals;  // destination -> original bytes
    std::vector<std::string> created;              // destinations that did not exist
    std::string old_record;                        // "pack.summary" before
    std::string new_record;                        // ... with this patch recorded
};

// Five files: four replaced (one over 64 KiB), one created; `post_fails`
// makes the post-install script fail, so that the installation rolls back;
// `deltas` stores the replaced ones as deltas against their originals.
ProductCase several_files(bool post_fails = false, bool deltas = false);

// Lays the product and the record out in `host` and adds the installer.
void lay_out(e2e::FakeHost &host, const ProductCase &product);

// Runs the installer under strace with `-e inject=<inject>`.
e2e::RunResult run_injected(e2e::FakeHost &host, const std::vector<std::string> &args,
                            const std::string &inject, const e2e::RunOptions &options = {});

// The system calls the installer makes in a clean run, in order, by name.
// Each entry is (name, ordinal among calls of that name), ordinals counted
// from strace's point of view (calls of the chroot tool included), and the
// path inside the host of the descriptor it acts on ("" when none).
struct Call {
    std::string name;
    int ordinal;
    std::string target;
};
std::vector<Call> installer_calls(e2e::FakeHost &host, const std::vector<std::string> &args,
                                  const e2e::RunOptions &options = {});

// The ordinal of the first `name` call on `target` (-1 when there is none).
int first_call_on(const std::vector<Call> &calls, const std::string &name,
                  const std::string &target);

// Runs `args` in `host` (laid out with `product`, installed first when
// asked) and kills it at its first write on `target`, found in a clean run
// of a twin host.  The status of the killed run (128 + 9 when it was hit),
// -1 when no such write happens.
int kill_at_first_write(e2e::FakeHost &host, const ProductCase &product, bool installed_first,
                        const Args &args, const std::string &target);

// The ordinals at which `name` may be hit: every one in the long form; in
// the quick form an even spread of `quick` and the first call on each file.
std::vector<int> points_of(const std::vector<Call> &calls, const std::string &name, size_t quick);

// What is wrong: an original neither in place nor saved byte-exact, a record
// that is neither the old nor the new file.  Empty when nothing is lost.
std::vector<std::string> losses(const e2e::FakeHost &host, const ProductCase &product);

// The product exactly as it was before the patch: originals in place,
// created files gone, the old record, no temporary twin.
bool as_before(const e2e::FakeHost &host, const ProductCase &product);

// Files of the backup directory or session log readable by group or others,
// and stray temporary files in the host.  Empty when none.
std::vector<std::string> exposed_or_stray(const e2e::FakeHost &host);

// Every file and directory below the product root with its type, mode and
// (for files) content, by path: what a run leaves behind, to compare with a
// clean run.  The session log and the lock file's content (a process
// number) are left out.
std::map<std::string, std::string> product_snapshot(const e2e::FakeHost &host);

// Lines of difference between two snapshots ("" when equal).
std::string snapshot_difference(const std::map<std::string, std::string> &want,
                                const std::map<std::string, std::string> &got);

// Gives this process a mount namespace of its own (once), so that what the
// suites mount is seen by their runs and by nothing else on the machine.
bool own_mount_namespace();

// A mount at a path inside a host, undone when it goes out of scope.
class Mounted
{
  public:
    // A tmpfs of `bytes` over `path`.
    static Mounted tmpfs(const std::string &path, size_t bytes);
    // `path` bound onto itself, read-only.
    static Mounted read_only(const std::string &path);
    ~Mounted();
    Mounted(Mounted &&other) noexcept : path_(other.path_) { other.path_.clear(); }
    Mounted(const Mounted &) = delete;
    Mounted &operator=(const Mounted &) = delete;
    bool ok() const { return !path_.empty(); }

  private:
    explicit Mounted(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

// Unprivileged user and group of the fake host.
inline constexpr int k_nobody = 65534;

}  // namespace faults

// Skips the current test where the fault suites cannot run, saying why.
#define FAULTS_REQUIRE()                                                                           \
    do {                                                                                           \
        std::string why_;                                                                          \
        if (!faults::fault_tools(&why_))                                                           \
            GTEST_SKIP() << why_;                                                                  \
    } while (0)

#endif
