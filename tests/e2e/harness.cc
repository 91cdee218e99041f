/*
 * Builds installers with hfxgen and runs them inside FakeHost, a throwaway directory tree that a
 * forked child enters with chroot, either as root or from inside a user namespace. build_installer
 * turns a Patch (manifest plus files) into files on disk under the work directory and caches the
 * result in a directory named by a hash of every input, including the tool binaries' timestamps.
 * FakeHost's constructor fills the tree with busybox tools, /dev/null, /etc/passwd and /etc/group,
 * and its destructor deletes the whole tree. FakeHost::run forks, wires stdio to pipes or to one
 * file, and pump feeds stdin while draining output; a child exit of 125 or 126 means the host
 * could not be entered or the installer could not be executed. HFX_E2E_BUILD picks a build variant
 * that rewrites every patch before it is built.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

namespace e2e
{

namespace
{

// Truncates and writes the bytes exactly; a failed open or write leaves the stream false and
// throws.
void spill(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Works like mkdir -p and ignores errors, so directories that already exist are fine. For "/a/b/c"
// the search starts past the leading '/', making "/a", then "/a/b", then (find returns npos,
// substr takes everything) "/a/b/c".
void make_dirs(const std::string &path)
{
    for (size_t pos = 1; pos != std::string::npos;) {
        pos = path.find('/', pos + 1);
        ::mkdir(path.substr(0, pos).c_str(), 0755);
    }
}

// Seconds, nanoseconds and size together, so rewriting a file changes the key even within one
// second; an absent file gives the fixed key "missing".
std::string mtime_key(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return "missing";
    return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "." +
           std::to_string(st.st_size);
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    // A nonzero result stops the nftw walk at the first entry that cannot be removed.
    return ::remove(path);
}

// Runs a program (outside any host) and returns its status; its output goes
// to `output`.
int run_tool(const std::vector<std::string> &argv, std::string *output)
{
    // Stdout and stderr share one pipe, so `output` interleaves them. execv does not search PATH,
    // so argv[0] must be a full path; a failed exec exits 127. The parent closes its write end
    // before reading, otherwise read would never see end of file. Death by signal, or a failed
    // pipe, gives -1.
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], 1);
        dup2(pipe_fds[1], 2);
        close(pipe_fds[0]);
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        output->append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Tools that the fake host offers through busybox.
const char *const k_host_tools[] = {
    "sh",     "cat",   "ls",  "grep", "rm",  "mkdir", "chmod",   "echo",  "test", "true", "false",
    "sleep",  "touch", "env", "sed",  "awk", "head",  "tail",    "wc",    "tr",   "cut",  "sort",
    "printf", "stat",  "id",  "cp",   "mv",  "diff",  "strings", "unzip", "ln",
};

// In a user namespace we are root inside it, mapped to our own user.
bool enter_user_namespace()
{
    // The ids are read before unshare, because until the maps are written the process sees itself
    // under the overflow ids.
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER) != 0)
        return false;
    auto put = [](const char *file, const std::string &text) {
        int fd = open(file, O_WRONLY);
        if (fd < 0)
            return false;
        bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        return ok;
    };
    // An unprivileged process must deny setgroups before the kernel accepts its gid_map; the
    // result of this write is not checked.
    put("/proc/self/setgroups", "deny");
    // Maps exactly one id each way: 0 inside becomes the caller's own uid and gid outside.
    return put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") &&
           put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n");
}

// A fixed environment, so nothing from the test process reaches the installer; LANG=C and TZ=UTC
// keep messages and times predictable.
char *const k_host_env[] = {const_cast<char *>("PATH=/bin:/usr/bin:/sbin:/usr/sbin"),
                            const_cast<char *>("HOME=/"), const_cast<char *>("LANG=C"),
                            const_cast<char *>("TZ=UTC"), nullptr};

// The wrapper runs outside the host and lets chroot(8) enter it.
[[noreturn]] void exec_wrapped(const std::string &root, const std::vector<std::string> &args,
                               const RunOptions &options)
{
    // The wrapper's words come first, then chroot(8), which takes the host root and
    // "/hfxinstaller"; a uid or gid other than 0 is passed as --userspec and --groups instead of
    // being set here. If the exec fails the child exits 126.
    std::vector<std::string> words = options.wrapper;
    words.push_back("/usr/sbin/chroot");
    if (options.uid != 0 || options.gid != 0) {
        words.push_back("--userspec=" + std::to_string(options.uid) + ":" +
                        std::to_string(options.gid));
        words.push_back("--groups=" + std::to_string(options.gid));
    }
    words.insert(words.end(), {root, "/hfxinstaller"});
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (const auto &w : words)
        argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);
    execve(argv[0], argv.data(), k_host_env);
    _exit(126);
}

[[noreturn]] void exec_in_host(const std::string &root, const std::vector<std::string> &args,
                               const RunOptions &options)
{
    // The soft limit sends SIGXCPU at N seconds and the hard limit, one second later, kills.
    // Setting it before exec means the installer, or the wrapper, inherits it.
    if (options.cpu_seconds > 0) {
        rlim_t limit = static_cast<rlim_t>(options.cpu_seconds);
        struct rlimit cpu = {limit, limit + 1};
        setrlimit(RLIMIT_CPU, &cpu);
    }
    if (!options.wrapper.empty())
        exec_wrapped(root, args, options);
    // Without root, a user namespace gives the right to chroot. 125 tells run the host could not
    // be entered.
    if (geteuid() != 0 && !enter_user_namespace())
        _exit(125);
    // chdir comes after chroot, so `cwd` names a directory inside the host.
    if (chroot(root.c_str()) != 0 || chdir(options.cwd.c_str()) != 0)
        _exit(125);
    if (options.uid != 0 || options.gid != 0) {
        // Groups are dropped and the gid set before setuid, because a process that is no longer
        // root cannot change its groups or gid.
        if (setgroups(0, nullptr) != 0 || setgid(options.gid) != 0 || setuid(options.uid) != 0)
            _exit(125);
    }
    // The path inside the host where add_installer puts the binary.
    std::vector<char *> argv{const_cast<char *>("/hfxinstaller")};
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execve("/hfxinstaller", argv.data(), k_host_env);
    _exit(126);
}

// Feeds stdin and drains stdout and stderr together, so that neither side
// blocks on a full pipe.
void pump(int in_fd, const std::string &input, int out_fd, int err_fd, RunResult *result)
{
    // Empty input closes stdin at once, so a program that reads from it sees end of file instead
    // of waiting. poll ignores negative descriptors, so streams already closed drop out on their
    // own. If 30 seconds pass with no event, or poll fails, collection stops and keeps whatever
    // was read so far.
    size_t sent = 0;
    if (input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
        if (poll(fds, 3, 30000) <= 0)
            break;
        for (int k = 0; k < 2; k++) {
            if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            // End of file (0) or a read error both close that stream; the loop ends once stdout
            // and stderr are both closed.
            ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                (k == 0 ? result->out : result->err).append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[k].fd);
                (k == 0 ? out_fd : err_fd) = -1;
            }
        }
        if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // A partial write moves `sent` forward and the rest goes on a later round; a failed
            // write, such as EPIPE after the child closed its stdin, gives up on the input.
            ssize_t n = write(in_fd, input.data() + sent, input.size() - sent);
            if (n > 0)
                sent += static_cast<size_t>(n);
            if (n <= 0 || sent == input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    if (in_fd >= 0)
        close(in_fd);
}

}  // namespace

// The probe runs in a forked child, so the namespace and chroot never touch the test process; the
// statics keep the answer for later calls. The child exits 1 when no namespace can be made and 2
// when chroot fails, and both give the same reason text.
bool can_run_hosts(std::string *why)
{
    static int answer = -1;
    static std::string reason;
    if (answer < 0) {
        pid_t pid = fork();
        if (pid == 0) {
            if (geteuid() != 0 && !enter_user_namespace())
                _exit(1);
            _exit(chroot("/") == 0 ? 0 : 2);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        answer = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!answer)
            reason = "not root and user namespaces are not available for chroot";
    }
    *why = reason;
    return answer == 1;
}

namespace
{

bool variant_is(const char *name)
{
    // An unset variable matches no variant, which means the plain build.
    const char *variant = getenv("HFX_E2E_BUILD");
    return variant && std::string(variant) == name;
}

// Adds `key` to the [patch] table unless the manifest sets it already.
std::string with_patch_key(const std::string &manifest, const std::string &key,
                           const std::string &line)
{
    // The key counts as set when it starts any line after the first, whatever table it is in. The
    // new line goes right after "[patch]\n" (8 characters): "[patch]\nname = x" with compress
    // becomes "[patch]\ncompress = \"zstd\"\nname = x".
    size_t table = manifest.find("[patch]\n");
    if (manifest.find("\n" + key + " = ") != std::string::npos || table == std::string::npos)
        return manifest;
    std::string edited = manifest;
    edited.insert(table + 8, line + "\n");
    return edited;
}

// The variant's build of `patch`: compressed at the default level, or with
// every file the product host holds an original of stored as a delta.
Patch variant_patch(const Patch &original)
{
    // Works on a copy, so the caller's patch stays unchanged. emplace leaves alone any file the
    // patch already has under the same name.
    Patch patch = original;
    if (packed_signed_builds())
        patch.manifest = with_patch_key(patch.manifest, "compress", "compress = \"zstd\"");
    if (delta_builds()) {
        patch.manifest =
            with_patch_key(patch.manifest, "delta_originals", "delta_originals = \"originals\"");
        for (const auto &[path, content] : k_product_originals)
            patch.files.emplace("originals" + std::string(path), content);
    }
    return patch;
}

}  // namespace

bool packed_signed_builds()
{
    return variant_is("packed-signed");
}

bool delta_builds()
{
    return variant_is("delta");
}

// The keys directory is shared by test processes running side by side. The pair is generated only
// when the .pub file cannot be read, and the caller gets the base path without an extension. If
// the lock file cannot be opened, the generation runs without locking; closing the descriptor
// releases the lock.
std::string test_key(const std::string &name)
{
    std::string dir = std::string(E2E_WORK_DIR) + "/keys";
    make_dirs(dir);
    std::string base = dir + "/" + name;
    // Test processes run side by side: one makes the pair, the others wait.
    int lock = open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock >= 0)
        flock(lock, LOCK_EX);
    if (access((base + ".pub").c_str(), R_OK) != 0) {
        std::string output;
        int status = run_tool({HFXGEN_EXE, "keygen", base}, &output);
        EXPECT_EQ(status, 0) << "hfxgen keygen failed:\n" << output;
    }
    if (lock >= 0)
        close(lock);
    return base;
}

std::string build_installer(const Patch &original, const std::vector<std::string> &build_args)
{
    Patch patch = variant_patch(original);
    std::vector<std::string> args = build_args;
    // A test that names its own build options (a signature test) gets them alone.
    if (packed_signed_builds() && args.empty())
        args.insert(args.end(), {"--sign", test_key("e2e") + ".key"});
    // The cache key covers the manifest, each file's name and content, every argument, the signing
    // key's timestamp, and the timestamps of hfxgen and the core library. Rebuilding either tool
    // therefore leads to a fresh installer.
    std::string key = patch.manifest;
    for (const auto &[name, content] : patch.files)
        key += "\n--file " + name + "\n" + content;
    for (size_t i = 0; i < args.size(); i++) {
        key += "\n--arg " + args[i];
        // A key made again signs differently.
        if (args[i] == "--sign" && i + 1 < args.size())
            key += mtime_key(args[i + 1].c_str());
    }
    key += mtime_key(HFXGEN_EXE) + mtime_key(HFX_CORE_LIB);
    std::string dir =
        std::string(E2E_WORK_DIR) + "/installers/" + std::to_string(std::hash<std::string>{}(key));
    std::string installer = dir + "/installer";
    // An executable already at the hashed path is reused without building again.
    if (access(installer.c_str(), X_OK) == 0)
        return installer;
    make_dirs(dir);
    spill(dir + "/manifest.toml", patch.manifest);
    for (const auto &[name, content] : patch.files) {
        std::string path = dir + "/" + name;
        // Creates the parent directories for nested names such as "payload/bin/catalogd".
        make_dirs(path.substr(0, path.rfind('/')));
        spill(path, content);
    }
    std::string output;
    std::vector<std::string> command = {HFXGEN_EXE,   "build",         dir + "/manifest.toml",
                                        "-o",         installer,       "--core-lib",
                                        HFX_CORE_LIB, "--include-dir", HFX_INCLUDE_DIR};
    command.insert(command.end(), args.begin(), args.end());
    int status = run_tool(command, &output);
    EXPECT_EQ(status, 0) << "hfxgen build failed:\n" << output;
    // The path is returned even when the build failed; the EXPECT above has already recorded the
    // failure.
    return installer;
}

uint32_t cksum_of(const std::string &bytes)
{
    // The pid in the name keeps test processes running side by side from writing the same file.
    std::string path = std::string(E2E_WORK_DIR) + "/cksum-" + std::to_string(getpid());
    make_dirs(E2E_WORK_DIR);
    spill(path, bytes);
    std::string output;
    int status = run_tool({"/usr/bin/cksum", path}, &output);
    unlink(path.c_str());
    EXPECT_EQ(status, 0) << output;
    // cksum prints "crc size path", and strtoul stops at the first space, so "930766865 9
    // /w/cksum-7" gives 930766865; output it cannot parse gives 0.
    return static_cast<uint32_t>(strtoul(output.c_str(), nullptr, 10));
}

CheckResult run_hfxgen(const std::vector<std::string> &args, int cpu_seconds)
{
    // prlimit caps the CPU time of hfxgen itself; both output streams go into `output`.
    std::vector<std::string> command = {"/usr/bin/prlimit", "--cpu=" + std::to_string(cpu_seconds),
                                        HFXGEN_EXE};
    command.insert(command.end(), args.begin(), args.end());
    CheckResult result;
    result.status = run_tool(command, &result.output);
    return result;
}

CheckResult check_patch(const Patch &patch)
{
    std::string key = patch.manifest;
    for (const auto &[name, content] : patch.files)
        key += "\n--file " + name + "\n" + content;
    std::string dir =
        std::string(E2E_WORK_DIR) + "/checks/" + std::to_string(std::hash<std::string>{}(key));
    make_dirs(dir);
    spill(dir + "/manifest.toml", patch.manifest);
    for (const auto &[name, content] : patch.files) {
        std::string path = dir + "/" + name;
        make_dirs(path.substr(0, path.rfind('/')));
        spill(path, content);
    }
    CheckResult result;
    result.status = run_tool({HFXGEN_EXE, "check", dir + "/manifest.toml"}, &result.output);
    // Removes every "dir/" prefix so paths in the messages are relative to the manifest, e.g.
    // "<dir>/payload/x" becomes "payload/x". The search starts over from the beginning after each
    // erase.
    for (size_t at; (at = result.output.find(dir + "/")) != std::string::npos;)
        result.output.erase(at, dir.size() + 1);
    return result;
}

FakeHost::FakeHost()
{
    std::string hosts = std::string(E2E_WORK_DIR) + "/hosts";
    make_dirs(hosts);
    std::string pattern = hosts + "/host.XXXXXX";
    // mkdtemp makes a unique directory with mode 0700; the chmod to 0755 lets runs under another
    // uid enter it.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    chmod(root_.c_str(), 0755);
    for (const char *dir : {"/bin", "/usr/bin", "/etc", "/usr/zelvo", "/var", "/opt", "/dev"})
        mkdir(dir);
    mkdir("/tmp", 01777);
    chmod(host_path("/tmp").c_str(), 01777);
    // Each tool is a symlink to the absolute path /bin/busybox, which resolves inside the host
    // once the child has done its chroot.
    write("/bin/busybox", read_file("/bin/busybox"), 0755);
    for (const char *tool : k_host_tools) {
        symlink("/bin/busybox", host_path(std::string("/bin/") + tool).c_str());
        symlink("/bin/busybox", host_path(std::string("/usr/bin/") + tool).c_str());
    }
    // Tools write to /dev/null; a plain file stands in where no device can be made.
    if (mknod(host_path("/dev/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        write("/dev/null", "", 0666);
    // These entries give names to uids 0 and 65534, the two ids the tests run as.
    write("/etc/passwd", "root:x:0:0:root:/:/bin/sh\nnobody:x:65534:65534:nobody:/:/bin/sh\n");
    write("/etc/group", "root:x:0:\nnogroup:x:65534:\n");
}

FakeHost::~FakeHost()
{
    // FTW_DEPTH visits a directory's children before the directory itself, so each directory is
    // empty when removed; FTW_PHYS removes symlinks rather than following them.
    if (!root_.empty())
        nftw(root_.c_str(), remove_entry, 64, FTW_DEPTH | FTW_PHYS);
}

void FakeHost::write(const std::string &path, const std::string &content, int file_mode)
{
    std::string full = host_path(path);
    // Parent directories are created 0755. The mode is applied after the content is written, so
    // even a mode without the write bit still gets the content in.
    make_dirs(full.substr(0, full.rfind('/')));
    spill(full, content);
    chmod(full.c_str(), static_cast<mode_t>(file_mode));
}

void FakeHost::mkdir(const std::string &path, int dir_mode)
{
    std::string full = host_path(path);
    // Only the last component gets `dir_mode`; any missing parent is made 0755.
    make_dirs(full);
    chmod(full.c_str(), static_cast<mode_t>(dir_mode));
}

std::string FakeHost::read(const std::string &path) const
{
    return read_file(host_path(path));
}

bool FakeHost::exists(const std::string &path) const
{
    struct stat st;
    // lstat means a dangling symlink still counts as existing.
    return lstat(host_path(path).c_str(), &st) == 0;
}

int FakeHost::mode(const std::string &path) const
{
    struct stat st;
    if (lstat(host_path(path).c_str(), &st) != 0)
        return -1;
    // Includes the setuid, setgid and sticky bits; -1 for a missing path.
    return static_cast<int>(st.st_mode & 07777);
}

void FakeHost::add_installer(const std::string &installer)
{
    write("/hfxinstaller", read_file(installer), 0755);
}

RunResult FakeHost::run(const std::vector<std::string> &args, const RunOptions &options)
{
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // The descriptors are close-on-exec, so the installer keeps only the copies dup2 places on 0,
    // 1 and 2.
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    // Writing to a child that closed its stdin then fails with EPIPE inside pump, instead of
    // killing the test.
    signal(SIGPIPE, SIG_IGN);
    std::string out_file = root_ + "/.streams";
    int file_fd = -1;
    if (options.streams == Streams::one_file)
        file_fd = open(out_file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = fork();
    if (pid == 0) {
        int out = file_fd >= 0 ? file_fd : out_pipe[1];
        dup2(in_pipe[0], 0);
        dup2(out, 1);
        // Only with Streams::apart does stderr get its own pipe; otherwise it goes wherever stdout
        // goes.
        dup2(options.streams == Streams::apart ? err_pipe[1] : out, 2);
        exec_in_host(root_, args, options);
    }
    // The parent closes its copies of the child's ends; otherwise pump would never see end of file
    // on stdout or stderr.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    RunResult result;
    pump(in_pipe[1], options.stdin_text, out_pipe[0], err_pipe[0], &result);
    int status = 0;
    waitpid(pid, &status, 0);
    if (file_fd >= 0) {
        close(file_fd);
        result.out = read_file(out_file);
        unlink(out_file.c_str());
    }
    // Death by a signal is reported as 128 plus the signal number, as a shell would report it.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (result.status == 125 || (result.status == 126 && !options.may_not_start))
        ADD_FAILURE() << "could not start the installer in the host (status " << result.status
                      << ")";
    // The log is read only if the file exists when the run ends.
    if (exists(options.log_path))
        result.log = read(options.log_path);
    return result;
}

std::string FakeHost::tree(const std::string &dir) const
{
    // A captureless lambda is required to pass as an nftw callback, so the lambda reaches
    // `collected` and the root length through these statics.
    static std::vector<std::string> *lines;
    static size_t prefix;
    std::vector<std::string> collected;
    lines = &collected;
    prefix = root_.size();
    nftw(
        host_path(dir).c_str(),
        [](const char *path, const struct stat *st, int, struct FTW *) {
            char type = S_ISDIR(st->st_mode) ? 'd' : S_ISLNK(st->st_mode) ? 'l' : 'f';
            char line[64];
            // Each line is "type mode size path" with the path relative to the host root, e.g. "f
            // 0600 3 /ex/stashwell/bin/abc"; directories show size 0 and symlinks their own size.
            snprintf(line, sizeof line, "%c %04o %lld ", type, st->st_mode & 07777,
                     S_ISDIR(st->st_mode) ? 0LL : static_cast<long long>(st->st_size));
            lines->push_back(line + std::string(path + prefix));
            return 0;
        },
        64, FTW_PHYS);
    // Sorting uses the text from the first '/', which is the path, because the type, mode and size
    // in front contain no '/'.
    std::sort(collected.begin(), collected.end(), [](const std::string &a, const std::string &b) {
        return a.substr(a.find('/')) < b.substr(b.find('/'));
    });
    std::string picture;
    for (const auto &line : collected)
        picture += line + "\n";
    return picture;
}

std::string mask_times(const std::string &log)
{
    // Stamps like "(dd/dd/dd dd:dd:dd)" become "(TIME)", so logs from different runs compare
    // equal.
    static const std::regex stamp(R"(\(\d\d/\d\d/\d\d \d\d:\d\d:\d\d\))");
    return std::regex_replace(log, stamp, "(TIME)");
}

std::string read_file(const std::string &path)
{
    // A missing file gives an empty string with no error; tests that compare a removed file with
    // "" depend on this.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string expected(const std::string &name)
{
    std::string path = std::string(E2E_EXPECTED_DIR) + "/" + name;
    if (access(path.c_str(), R_OK) != 0)
        ADD_FAILURE() << "missing expected file " << path;
    return read_file(path);
}

}  // namespace e2e
