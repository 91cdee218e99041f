// Fault-suite helpers: see fault_host.h.
#include "fault_host.h"

#include <dirent.h>
#include <ftw.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "product_host.h"

namespace faults
{

namespace
{

const char k_strace[] = "/usr/bin/strace";
const char k_agent[] = "/usr/zelvo/stashwell/etc/agent.conf";
const char k_newtool[] = "/usr/zelvo/stashwell/bin/newtool";
// Record line of another patch, laid out as the old record, so a run must keep it ahead of its own
// line.
const char k_other_line[] = "HFX_Stashwell_8.1.0_PET7_SET8_HFX9\n";

// Bytes that differ from one position to the next, so a copy that stops
// short or repeats a piece shows.
std::string patterned(size_t size, char seed)
{
    // Each byte is seed + 7i + i/251, truncated to char. 7i alone repeats every 256 bytes; the
    // i/251 term adds one every 251 bytes, so byte i + 256 differs from byte i by one or two.
    std::string text(size, '\0');
    for (size_t i = 0; i < size; i++)
        text[i] = static_cast<char>(seed + i * 7 + i / 251);
    return text;
}

std::string file_table(const char *source, const char *dir, const char *extra = "")
{
    // One [[file]] table; extra is appended as it stands, for instance "create = true\n".
    return std::string("\n[[file]]\nsource = \"") + source + "\"\ndir = \"" + dir + "\"\n" + extra;
}

bool readable_by_others(const std::string &path)
{
    struct stat st;
    // lstat judges a link by its own mode; any group or other bit counts, and a missing path does
    // not.
    return lstat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0;
}

void list_dir(const std::string &dir, std::vector<std::string> *names)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (struct dirent *entry = readdir(d))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            names->push_back(entry->d_name);
    closedir(d);
}

// The syscall name of one strace line, "" for signal and exit lines.
std::string call_name(const std::string &line)
{
    // strace marks signal lines with '-' and exit lines with '+'; a line without '(' carries no
    // call either.
    size_t paren = line.find('(');
    if (line.empty() || line[0] == '-' || line[0] == '+' || paren == std::string::npos)
        return "";
    return line.substr(0, paren);
}

// The descriptor's path of "write(3</root/usr/zelvo/x>, ...", inside the host.
std::string call_target(const std::string &line, const std::string &root)
{
    // Skips the descriptor number; with strace -y the path follows in angle brackets, ended by
    // ">," or, for a last argument, ">)". With root "/h", "close(5</h/usr/zelvo/a>)" gives
    // "/usr/zelvo/a"; a path outside the root is returned whole.
    size_t at = line.find('(') + 1;
    while (at < line.size() && isdigit(static_cast<unsigned char>(line[at])))
        at++;
    if (at >= line.size() || line[at] != '<')
        return "";
    size_t end = line.find(">,", at);
    if (end == std::string::npos)
        end = line.find(">)", at);
    if (end == std::string::npos)
        return "";
    std::string path = line.substr(at + 1, end - at - 1);
    return path.rfind(root, 0) == 0 ? path.substr(root.size()) : path;
}

}  // namespace

std::map<std::string, std::string> product_snapshot(const e2e::FakeHost &host)
{
    // nftw takes a plain function, so the captureless callback reaches this call's map and the
    // root's length through these statics; one snapshot runs at a time.
    static std::map<std::string, std::string> *picture;
    static size_t prefix;
    std::map<std::string, std::string> collected;
    picture = &collected;
    prefix = host.root().size();
    nftw(
        host.host_path("/usr/zelvo").c_str(),
        [](const char *path, const struct stat *st, int, struct FTW *) {
            // Adding the root's length to the pointer drops the host root, leaving the path inside
            // the product.
            std::string name = path + prefix;
            char head[32];
            // Each entry starts with its kind and its permission bits in octal, such as "file
            // 0644".
            snprintf(head, sizeof head, "%s %04o",
                     S_ISDIR(st->st_mode)   ? "dir"
                     : S_ISLNK(st->st_mode) ? "link"
                                            : "file",
                     st->st_mode & 07777);
            std::string entry = head;
            // The session log and the lock file are compared by kind and mode only, not by
            // content.
            bool content = S_ISREG(st->st_mode) && name != "/usr/zelvo/pack/pack.history" &&
                           name != "/usr/zelvo/pack/HFX/hfxinstaller.lock";
            if (content)
                entry += " " + e2e::read_file(path);
            (*picture)[name] = entry;
            return 0;
        },
        64, FTW_PHYS);
    return collected;
}

// Lists each path missing from got, each path whose entry differs (with the first 80 characters of
// what was found) and each extra path in got; an empty result means the snapshots match.
std::string snapshot_difference(const std::map<std::string, std::string> &want,
                                const std::map<std::string, std::string> &got)
{
    std::string lines;
    for (const auto &[path, entry] : want) {
        auto it = got.find(path);
        if (it == got.end())
            lines += "missing " + path + "\n";
        else if (it->second != entry)
            lines += "differs " + path + ": " + it->second.substr(0, 80) + "\n";
    }
    for (const auto &[path, entry] : got)
        if (!want.count(path))
            lines += "extra " + path + "\n";
    return lines;
}

bool own_mount_namespace()
{
    // The static makes the unshare happen once per process; later calls return the first result.
    // Marking all mounts private keeps the test's mounts out of the host's namespace.
    static int done = unshare(CLONE_NEWNS) == 0 &&
                      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return done;
}

Mounted Mounted::tmpfs(const std::string &path, size_t bytes)
{
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    // On failure the Mounted holds an empty path, and its destructor unmounts nothing.
    if (!own_mount_namespace() || mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return Mounted("");
    return Mounted(path);
}

Mounted Mounted::read_only(const std::string &path)
{
    // Binding the path onto itself makes it a mount point that can then be remounted read-only.
    if (!own_mount_namespace() || mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return Mounted("");
    // Made before the remount, so if the remount fails this object's destructor still detaches the
    // bind.
    Mounted bound(path);
    if (mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return Mounted("");
    return bound;
}

Mounted::~Mounted()
{
    // MNT_DETACH unmounts even while files below it are still open.
    if (!path_.empty())
        umount2(path_.c_str(), MNT_DETACH);
}

bool long_form()
{
    const char *value = getenv("HFX_FAULTS_LONG");
    return value && std::string(value) == "1";
}

bool fault_tools(std::string *why)
{
    for (const char *tool : {k_strace, "/usr/bin/setpriv", "/usr/bin/chattr", "/usr/bin/unshare"})
        if (access(tool, X_OK) != 0) {
            *why = std::string(tool) + " is missing";
            return false;
        }
    if (geteuid() != 0) {
        *why = "the fault suites need root (tracing, mounts, capabilities)";
        return false;
    }
    return true;
}

// post_fails swaps in a post-install script that exits 3; deltas names an originals tree in the
// patch and fills it with a copy of each original.
ProductCase several_files(bool post_fails, bool deltas)
{
    ProductCase product;
    std::string post = post_fails ? "#!/bin/sh\necho post-install fails\nexit 3\n"
                                  : "#!/bin/sh\necho \"post-install ran:$*\"\n";
    product.patch =
        e2e::product_patch(deltas ? "delta_originals = \"originals\"\n" : "",
                           file_table("p/libstore.so", "/stashwell/lib") +
                               file_table("p/agent.conf", "/stashwell/etc") +
                               file_table("p/newtool", "/stashwell/bin", "create = true\n"),
                           post);
    // 90000 patterned bytes replace 100000 bytes of a different pattern, so a mix-up in size or
    // position shows.
    product.patch.files["p/libstore.so"] = patterned(90000, 'n');
    product.patch.files["p/agent.conf"] = "mode = patched\n";
    product.patch.files["p/newtool"] = "#!/bin/sh\necho new tool\n";
    product.originals = {{e2e::k_catalogd, "old catalogd\n"},
                         {e2e::k_libindex, "old index\n"},
                         {k_store, patterned(100000, 'o')},
                         {k_agent, "mode = original\n"}};
    product.created = {k_newtool};
    // The originals tree mirrors the product below its root.
    const std::string root = "/usr/zelvo";
    // Each original goes under "originals" plus its path below /usr/zelvo, e.g.
    // originals/stashwell/etc/agent.conf.
    for (const auto &[path, content] : product.originals)
        if (deltas)
            product.patch.files["originals" + path.substr(root.size())] = content;
    product.old_record = k_other_line;
    // After an install the record holds the other patch's line followed by this patch's line.
    product.new_record = std::string(k_other_line) + e2e::k_record_line;
    return product;
}

void lay_out(e2e::FakeHost &host, const ProductCase &product)
{
    e2e::add_product(host);
    for (const auto &[path, content] : product.originals)
        host.write(path, content, 0644);
    host.write(e2e::k_record, product.old_record, 0644);
    host.add_installer(e2e::build_installer(product.patch));
}

e2e::RunResult run_injected(e2e::FakeHost &host, const std::vector<std::string> &args,
                            const std::string &inject, const e2e::RunOptions &options)
{
    e2e::RunOptions traced = options;
    // -o /dev/null discards the trace; inject makes strace fail or signal the chosen call, and --
    // ends strace's options.
    traced.wrapper = {k_strace, "-qq", "-o", "/dev/null", "-e", "inject=" + inject, "--"};
    return host.run(args, traced);
}

std::vector<Call> installer_calls(e2e::FakeHost &host, const std::vector<std::string> &args,
                                  const e2e::RunOptions &options)
{
    std::string trace = host.root() + ".trace";
    e2e::RunOptions traced = options;
    // -y adds each descriptor's path to the trace, which call_target reads.
    traced.wrapper = {k_strace, "-qq", "-y", "-o", trace, "--"};
    host.run(args, traced);
    std::istringstream lines(e2e::read_file(trace));
    unlink(trace.c_str());
    std::map<std::string, int> seen;
    std::vector<Call> calls;
    bool in_installer = false;
    for (std::string line; std::getline(lines, line);) {
        std::string name = call_name(line);
        if (name.empty())
            continue;
        // Ordinals count every call of that name from the start of the trace, also those before
        // the installer is executed, so they follow the trace's own numbering.
        int ordinal = ++seen[name];
        if (in_installer)
            calls.push_back({name, ordinal, call_target(line, host.root())});
        // The installer's own execve line is not listed; listing starts with the call after it.
        in_installer = in_installer || line.rfind("execve(\"/hfxinstaller\"", 0) == 0;
    }
    return calls;
}

int first_call_on(const std::vector<Call> &calls, const std::string &name,
                  const std::string &target)
{
    for (const Call &call : calls)
        if (call.name == name && call.target == target)
            return call.ordinal;
    return -1;
}

int kill_at_first_write(e2e::FakeHost &host, const ProductCase &product, bool installed_first,
                        const Args &args, const std::string &target)
{
    // A twin host laid out the same way finds the write's ordinal, so the host under test sees
    // only the killed run.
    e2e::FakeHost counting;
    lay_out(counting, product);
    if (installed_first && counting.run(k_install).status != 0)
        return -1;
    int n = first_call_on(installer_calls(counting, args), "write", target);
    if (n < 0)
        return -1;
    // The run is sent SIGKILL at the first write to the target; its status is returned, or -1 if
    // no such write was found or the first install failed.
    return run_injected(host, args, "write:when=" + std::to_string(n) + ":signal=SIGKILL").status;
}

std::vector<int> points_of(const std::vector<Call> &calls, const std::string &name, size_t quick)
{
    std::vector<int> all;
    for (const Call &call : calls)
        if (call.name == name)
            all.push_back(call.ordinal);
    if (long_form() || all.size() <= quick)
        return all;
    // An even spread, and the first call on every file the run touches.
    std::set<int> chosen;
    // Picks quick ordinals from first to last; with 10 calls and quick 4 the indexes are 0, 3, 6
    // and 9.
    for (size_t k = 0; k < quick; k++)
        chosen.insert(all[k * (all.size() - 1) / (quick - 1)]);
    std::set<std::string> targets;
    // insert(...).second is true only for a target's first call, so each file's first call is
    // added.
    for (const Call &call : calls)
        if (call.name == name && targets.insert(call.target).second)
            chosen.insert(call.ordinal);
    return std::vector<int>(chosen.begin(), chosen.end());
}

std::vector<std::string> losses(const e2e::FakeHost &host, const ProductCase &product)
{
    std::vector<std::string> lost;
    for (const auto &[path, content] : product.originals) {
        // A saved original is looked for in the backup directory under its base name, e.g.
        // agent.conf.
        std::string saved = std::string(e2e::k_backup_dir) + "/" + path.substr(path.rfind('/') + 1);
        bool in_place = host.exists(path) && host.read(path) == content;
        bool kept = host.exists(saved) && host.read(saved) == content;
        // An original counts as lost only when neither the product nor the backup holds it byte
        // for byte.
        if (!in_place && !kept)
            lost.push_back("original of " + path + " is neither in place nor saved whole");
    }
    std::string record = host.exists(e2e::k_record) ? host.read(e2e::k_record) : "(missing)";
    // The record must be exactly the old or exactly the new text; a missing file shows as
    // "(missing)".
    if (record != product.old_record && record != product.new_record)
        lost.push_back("pack.summary is neither the old nor the new file: \"" + record + "\"");
    return lost;
}

bool as_before(const e2e::FakeHost &host, const ProductCase &product)
{
    for (const auto &[path, content] : product.originals)
        if (!host.exists(path) || host.read(path) != content)
            return false;
    for (const auto &path : product.created)
        if (host.exists(path))
            return false;
    return host.exists(e2e::k_record) && host.read(e2e::k_record) == product.old_record &&
           !host.exists("/usr/zelvo/pack/tmp_pack.summary");
}

std::vector<std::string> exposed_or_stray(const e2e::FakeHost &host)
{
    std::vector<std::string> found;
    std::vector<std::string> names;
    list_dir(host.host_path(e2e::k_backup_dir), &names);
    // Any group or other bit on a saved file, the backup directory or the session log is reported.
    for (const auto &name : names)
        if (readable_by_others(host.host_path(std::string(e2e::k_backup_dir) + "/" + name)))
            found.push_back(std::string(e2e::k_backup_dir) + "/" + name + " is open to others");
    if (readable_by_others(host.host_path(e2e::k_backup_dir)))
        found.push_back(std::string(e2e::k_backup_dir) + " is open to others");
    if (readable_by_others(host.host_path("/usr/zelvo/pack/pack.history")))
        found.push_back("pack.history is open to others");
    if (host.exists("/usr/zelvo/pack/tmp_pack.summary"))
        found.push_back("stray /usr/zelvo/pack/tmp_pack.summary");
    names.clear();
    list_dir(host.host_path("/tmp"), &names);
    for (const auto &name : names)
        found.push_back("stray /tmp/" + name);
    return found;
}

}  // namespace faults
