// The order of flushes, read from the traced system calls of real runs: every
// saved copy, the backup directory's entries, the journal, the record's
// temporary twin and its rename reach the disk before the first overwrite,
// removal or rename that depends on them, in an installation, a rollback, an
// uninstallation and a recovery.  Each flush that precedes such a step is shown to matter:
// taking it out of the trace makes the check fail.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "fault_host.h"
#include "harness.h"
#include "product_host.h"

using namespace e2e;
using namespace faults;

namespace
{

const std::string k_backup = k_backup_dir;
const std::string k_twin = "/usr/zelvo/pack/tmp_pack.summary";
const std::string k_record_file = "/usr/zelvo/pack/pack.summary";
const std::string k_pack = "/usr/zelvo/pack";

enum Kind { CREATE, TRUNCATE, WRITE, FSYNC, SYNCFS, RENAME, UNLINK };

struct Event {
    Kind kind;
    std::string path;  // inside the host
    std::string to;    // RENAME only
};

std::string quoted(const std::string &line, size_t *from)
{
    size_t open = line.find('"', *from);
    size_t close = line.find('"', open + 1);
    *from = close + 1;
    return line.substr(open + 1, close - open - 1);
}

// "5</root/usr/zelvo/x>" in `line` after `from`: the path inside the host.
std::string fd_path(const std::string &line, size_t from, const std::string &root)
{
    size_t open = line.find('<', from);
    size_t close = line.find('>', open);
    if (open == std::string::npos || close == std::string::npos)
        return "";
    std::string path = line.substr(open + 1, close - open - 1);
    return path.rfind(root, 0) == 0 ? path.substr(root.size()) : "";
}

bool failed(const std::string &line)
{
    size_t eq = line.rfind(" = ");
    return eq == std::string::npos || line.compare(eq + 3, 1, "-") == 0;
}

// The installer's file events, in order (calls that failed are left out).
std::vector<Event> parse(const std::string &trace, const std::string &root)
{
    std::vector<Event> events;
    std::istringstream lines(trace);
    bool in_installer = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("execve(\"/hfxinstaller\"", 0) == 0)
            in_installer = true;
        if (!in_installer || failed(line))
            continue;
        size_t at = 0;
        if (line.rfind("openat(", 0) == 0 && line.find("O_CREAT") != std::string::npos) {
            std::string path = fd_path(line, line.rfind(" = "), root);
            events.push_back({CREATE, path, ""});
            if (line.find("O_TRUNC") != std::string::npos)
                events.push_back({TRUNCATE, path, ""});
        } else if (line.rfind("write(", 0) == 0) {
            events.push_back({WRITE, fd_path(line, 0, root), ""});
        } else if (line.rfind("fsync(", 0) == 0) {
            events.push_back({FSYNC, fd_path(line, 0, root), ""});
        } else if (line.rfind("syncfs(", 0) == 0) {
            events.push_back({SYNCFS, fd_path(line, 0, root), ""});
        } else if (line.rfind("rename(", 0) == 0) {
            std::string from = quoted(line, &at);
            events.push_back({RENAME, from, quoted(line, &at)});
        } else if (line.rfind("unlink(", 0) == 0) {
            events.push_back({UNLINK, quoted(line, &at), ""});
        } else if (line.rfind("renameat", 0) == 0) {
            // renameat(3</root/d>, "a", 3</root/d>, "b"): names relative to descriptors.
            std::string from_dir = fd_path(line, 0, root);
            std::string from = quoted(line, &at);
            std::string to_dir = fd_path(line, at, root);
            events.push_back({RENAME, from_dir + "/" + from, to_dir + "/" + quoted(line, &at)});
        } else if (line.rfind("unlinkat(", 0) == 0) {
            std::string dir = fd_path(line, 0, root);
            events.push_back({UNLINK, dir + "/" + quoted(line, &at), ""});
        }
    }
    return events;
}

bool in_backup(const std::string &path)
{
    return path.rfind(k_backup + "/", 0) == 0;
}

// A file of the product itself (outside the patch store).
bool in_product(const std::string &path)
{
    return path.rfind("/usr/zelvo/", 0) == 0 && path.rfind("/usr/zelvo/pack", 0) != 0;
}

std::string dir_of(const std::string &path)
{
    return path.substr(0, path.rfind('/'));
}

// What is written but not yet on disk, replayed over the events.
class Disk
{
  public:
    void apply(const Event &e)
    {
        switch (e.kind) {
        case CREATE:
            entries_.insert(e.path);
            break;
        case TRUNCATE:
        case WRITE:
            if (!e.path.empty() && e.path != "/usr/zelvo/pack/pack.history")
                files_.insert(e.path);
            break;
        case FSYNC:
            files_.erase(e.path);
            for (auto it = entries_.begin(); it != entries_.end();)
                it = dir_of(*it) == e.path ? entries_.erase(it) : std::next(it);
            break;
        case SYNCFS:
            files_.clear();
            entries_.clear();
            break;
        case RENAME:
            if (files_.erase(e.path))
                files_.insert(e.to);
            entries_.insert(e.path);
            entries_.insert(e.to);
            break;
        case UNLINK:
            files_.erase(e.path);
            entries_.insert(e.path);
            break;
        }
    }
    bool file_dirty(const std::string &path) const { return files_.count(path); }
    bool entry_dirty(const std::string &path) const { return entries_.count(path); }
    // A backup file (saved copy, installer copy or journal) not yet on disk.
    std::string dirty_backup() const
    {
        for (const auto &path : files_)
            if (in_backup(path))
                return path;
        for (const auto &path : entries_)
            if (in_backup(path) && path != k_journal)
                return path + " (its name)";
        return journal_dirty() ? k_journal : "";
    }
    bool journal_dirty() const { return file_dirty(k_journal) || entry_dirty(k_journal); }
    // A product file not yet on disk; the patch's scripts are written
    // only to be run, never installed.
    std::string dirty_product() const
    {
        for (const auto &path : files_)
            if (in_product(path) && path.find("/stashwell/scripts/") == std::string::npos)
                return path;
        return "";
    }

  private:
    std::set<std::string> files_;
    std::set<std::string> entries_;
};

// Whether `e` depends on earlier writes being on disk; the first one that
// is not is reported.
std::string depends(const Disk &disk, const Event &e)
{
    bool overwrite = (e.kind == TRUNCATE || e.kind == WRITE) && in_product(e.path);
    if (overwrite && !disk.dirty_backup().empty())
        return disk.dirty_backup() + " not on disk before " + e.path + " is overwritten";
    if (e.kind == CREATE && in_backup(e.path) && e.path != k_journal && disk.journal_dirty())
        return "the journal not on disk before the saved copy " + e.path + " is made";
    if (e.kind == RENAME && disk.file_dirty(e.path))
        return e.path + " not on disk before it is renamed";
    if (e.kind == RENAME && disk.journal_dirty())
        return "the journal not on disk before " + e.to + " is replaced";
    // The record says the patch is installed only once its files are on disk.
    if (e.kind == RENAME && !disk.dirty_product().empty())
        return disk.dirty_product() + " not on disk before " + e.to + " is replaced";
    // Saved copies go only once the restored files are on disk; a created
    // file only once the journal that names it is.
    if (e.kind == UNLINK && in_backup(e.path) && e.path != k_journal &&
        !disk.dirty_product().empty())
        return disk.dirty_product() + " not on disk before " + e.path + " is removed";
    if (e.kind == UNLINK && (in_backup(e.path) || in_product(e.path)) && e.path != k_journal &&
        disk.journal_dirty())
        return "the journal not on disk before " + e.path + " is removed";
    // The record's new name must survive a power cut before the journal
    // that could still undo or finish the run goes.
    if (e.kind == UNLINK && e.path == k_journal && disk.entry_dirty(k_record_file))
        return "the record's replacement not on disk before the journal is removed";
    // The journal goes last: what it describes must be settled on disk.
    if (e.kind == UNLINK && e.path == k_journal && !disk.dirty_backup().empty() &&
        disk.dirty_backup() != k_journal)
        return disk.dirty_backup() + " not on disk before the journal is removed";
    return "";
}

// A step that needs earlier writes on disk (the journal's own removal
// aside: a committed journal need not be flushed to be removed).
bool dependent(const Event &e)
{
    return ((e.kind == TRUNCATE || e.kind == WRITE) && in_product(e.path)) ||
           (e.kind == CREATE && in_backup(e.path)) || e.kind == RENAME ||
           (e.kind == UNLINK && (in_backup(e.path) || in_product(e.path)) && e.path != k_journal);
}

// The first flush fault in `events`, or "".
std::string check(const std::vector<Event> &events)
{
    Disk disk;
    for (const Event &e : events) {
        std::string fault = depends(disk, e);
        if (!fault.empty())
            return fault;
        disk.apply(e);
    }
    return "";
}

// The flushes the check must show needed.  A flush of "pack" only when no
// later flush covers it: a rollback replaces the record twice, and flushes
// its whole file system after the second time.
bool guarded_flush(const std::vector<Event> &events, size_t at)
{
    const Event &e = events[at];
    if (e.kind == FSYNC && e.path == k_pack) {
        for (size_t i = at + 1; i < events.size(); i++)
            if (events[i].kind == SYNCFS || (events[i].kind == FSYNC && events[i].path == k_pack))
                return false;
        return true;
    }
    return e.kind == SYNCFS ||
           (e.kind == FSYNC && (in_backup(e.path) || e.path == k_backup || e.path == k_twin));
}

std::vector<Event> traced(FakeHost &host, const Args &args)
{
    std::string trace = host.root() + ".flush-trace";
    RunOptions options;
    options.wrapper = {"/usr/bin/strace",
                       "-qq",
                       "-y",
                       "-o",
                       trace,
                       "-e",
                       "trace=execve,openat,write,fsync,syncfs,rename,renameat,renameat2,unlink,"
                       "unlinkat",
                       "--"};
    host.run(args, options);
    std::string text = read_file(trace);
    unlink(trace.c_str());
    return parse(text, host.root());
}

// The events around `at`, one a line, to show where a flush stands.
std::string around(const std::vector<Event> &events, size_t at)
{
    static const char *const kinds[] = {"create", "truncate", "write", "fsync",
                                        "syncfs", "rename",   "unlink"};
    std::string text;
    for (size_t i = at > 4 ? at - 4 : 0; i < events.size() && i < at + 8; i++)
        text += (i == at ? "> " : "  ") + std::string(kinds[events[i].kind]) + " " +
                events[i].path + " " + events[i].to + "\n";
    return text;
}

// The run keeps the order, and every flush before its last dependent step
// is needed: without it the check fails.
void expect_flush_order(const std::vector<Event> &events, const char *what)
{
    SCOPED_TRACE(what);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(check(events), "");
    size_t last_dependent = 0;
    for (size_t i = 0; i < events.size(); i++)
        if (dependent(events[i]))
            last_dependent = i;
    int needed = 0;
    for (size_t i = 0; i < last_dependent; i++) {
        if (!guarded_flush(events, i))
            continue;
        std::vector<Event> without = events;
        without.erase(without.begin() + static_cast<long>(i));
        EXPECT_NE(check(without), "") << "the flush of " << events[i].path << " (event " << i
                                      << ") is not needed by any later step:\n"
                                      << around(events, i);
        needed++;
    }
    EXPECT_GT(needed, 0);
    std::cout << "[faults] " << what << ": " << needed << " flushes, each needed\n";
}

}  // namespace

TEST(FlushOrder, InstallRollbackUninstallAndRecovery)
{
    FAULTS_REQUIRE();
    {
        FakeHost host;
        lay_out(host, several_files());
        expect_flush_order(traced(host, k_install), "installation");
        expect_flush_order(traced(host, k_uninstall), "uninstallation");
    }
    {
        FakeHost host;
        lay_out(host, several_files(true));
        expect_flush_order(traced(host, k_install), "rollback after a failed post-install script");
    }
    {
        // An installation killed while it writes the payload, then recovered.
        ProductCase product = several_files();
        FakeHost host;
        lay_out(host, product);
        ASSERT_EQ(kill_at_first_write(host, product, false, k_install, k_store), 128 + 9);
        ASSERT_TRUE(host.exists(k_journal));
        expect_flush_order(traced(host, k_uninstall), "recovery, then uninstallation refused");
        EXPECT_FALSE(host.exists(k_journal));
    }
}

TEST(FlushOrder, TheCheckSeesAMissingFlush)
{
    // A saved copy written and never flushed, then the original overwritten.
    std::vector<Event> events = {
        {CREATE, k_backup + "/catalogd", ""},
        {WRITE, k_backup + "/catalogd", ""},
        {TRUNCATE, "/usr/zelvo/stashwell/bin/catalogd", ""},
    };
    EXPECT_NE(check(events), "");
    events.insert(events.begin() + 2, {SYNCFS, "/usr/zelvo", ""});
    EXPECT_EQ(check(events), "");
}
