#include "common/root_walk.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "common/safe_open.h"

namespace
{

std::string g_root;  // as given, without a trailing "/"; "" for none
int g_root_fd = -1;  // the root, opened at the first walk

constexpr int k_dir_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr int k_most_links = 40;  // as the kernel allows on one path

thread_local std::string t_refusal;

bool trusted_owner(uid_t uid)
{
    return uid == 0 || uid == geteuid();
}

// The target of a link not trusted for its owner: it must end below the
// root once `todo` is back to `until` components.
struct pending_target {
    size_t until;
    std::string link, target;
    uid_t owner;
};

struct walk {
    unique_fd dir{-1};
    int depth = 0;                  // below the root: 0 at it, -1 outside it
    std::string where;              // the directory as walked, for messages
    std::vector<std::string> todo;  // components still to walk, the next last
    std::vector<pending_target> pending;
    struct stat root_id {
    };
    int hops = 0;
    std::string entry;  // the last component, once reached
};

// `text`'s components, pushed so that the first is walked next.
void push_components(std::vector<std::string> &todo, const std::string &text)
{
    std::vector<std::string> parts;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('/', at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at)
            parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
}

bool is_root(const struct stat &st, const walk &w)
{
    return st.st_dev == w.root_id.st_dev && st.st_ino == w.root_id.st_ino;
}

// Moves the walk into the directory `fd`, `name` below (or above, "..")
// where it was.
void enter(walk &w, int fd, const std::string &name)
{
    struct stat st;
    if (fstat(fd, &st) == 0 && is_root(st, w))
        w.depth = 0;
    else if (name == "..")
        w.depth = w.depth > 0 ? w.depth - 1 : -1;
    else if (w.depth >= 0)
        w.depth++;
    w.dir = unique_fd(fd);
    if (name == "..")
        w.where =
            w.where.substr(0, w.where.rfind('/') == std::string::npos ? 0 : w.where.rfind('/'));
    else
        w.where += "/" + name;
}

int refuse(const pending_target &p)
{
    t_refusal = "the link " + p.link + ", to " + p.target + ", belongs to uid " +
                std::to_string(p.owner) + " and leads outside " + g_root;
    errno = k_link_refused;
    return 0;
}

// The targets the last step completed must have ended below the root.
int targets_end_inside(walk &w)
{
    while (!w.pending.empty() && w.todo.size() <= w.pending.back().until) {
        if (w.depth < 0)
            return refuse(w.pending.back());
        w.pending.pop_back();
    }
    return 1;
}

// Follows the link `name` of the current directory: its target's components
// are walked next, from "/" when it is absolute.
int follow_link(walk &w, const std::string &name, const struct stat &st)
{
    if (++w.hops > k_most_links) {
        errno = ELOOP;
        return 0;
    }
    char target[PATH_MAX];
    ssize_t length = readlinkat(w.dir.fd, name.c_str(), target, sizeof target - 1);
    if (length < 0)
        return 0;
    std::string text(target, static_cast<size_t>(length));
    if (!trusted_owner(st.st_uid))
        w.pending.push_back({w.todo.size(), w.where + "/" + name, text, st.st_uid});
    if (!text.empty() && text[0] == '/') {
        int fd = open("/", k_dir_flags);
        if (fd < 0)
            return 0;
        w.depth = -1;
        w.where = "";
        struct stat top;
        if (fstat(fd, &top) == 0 && is_root(top, w))
            w.depth = 0;
        w.dir = unique_fd(fd);
    }
    push_components(w.todo, text);
    return 1;
}

// Walks the next component; 1 to go on, 0 with errno, 2 when the entry is
// reached.
int step(walk &w, int follow_last)
{
    std::string name = w.todo.back();
    w.todo.pop_back();
    if (name == ".")
        return 1;
    if (name == "..") {
        int fd = openat(w.dir.fd, "..", k_dir_flags);
        if (fd < 0)
            return 0;
        enter(w, fd, name);
        return 1;
    }
    bool last = w.todo.empty();
    struct stat st;
    if (fstatat(w.dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT && last) {
            w.entry = name;
            return 2;
        }
        return 0;
    }
    if (S_ISLNK(st.st_mode) && (!last || follow_last))
        return follow_link(w, name, st);
    if (last) {
        w.entry = name;
        return 2;
    }
    int fd = openat(w.dir.fd, name.c_str(), k_dir_flags);
    if (fd < 0)
        return 0;
    enter(w, fd, name);
    return 1;
}

// The root as the administrator gave it, opened once.
int root_fd(void)
{
    if (g_root_fd < 0)
        g_root_fd = open(g_root.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    return g_root_fd;
}

int start_walk(walk &w, const char *path)
{
    int fd = root_fd() < 0 ? -1 : fcntl(g_root_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || fstat(fd, &w.root_id) != 0) {
        if (fd >= 0)
            close(fd);
        return 0;
    }
    w.dir = unique_fd(fd);
    w.where = g_root;
    push_components(w.todo, path + g_root.size());
    return 1;
}

// Most paths hold no link at all: the kernel walks their directories in one
// call that refuses any link and any way out of the root, and only the
// entry itself is looked at.  1 when that settles the walk; 0 leaves it to
// the walk one component at a time (a link on the way, an old kernel, a
// missing directory, whose error that walk names).
int walk_without_links(const char *path, int follow_last, walked_entry *out)
{
    const char *below = path + g_root.size() + 1;
    const char *slash = strrchr(below, '/');
    std::string name = slash ? slash + 1 : below;
    if (name.empty() || name == "." || name == ".." || root_fd() < 0)
        return 0;
    int fd;
    if (!slash) {
        fd = fcntl(g_root_fd, F_DUPFD_CLOEXEC, 0);
    } else {
        std::string dir(below, static_cast<size_t>(slash - below));
        struct open_how how = {};
        how.flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
        fd = static_cast<int>(syscall(SYS_openat2, g_root_fd, dir.c_str(), &how, sizeof how));
    }
    if (fd < 0)
        return 0;
    unique_fd dir(fd);
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
            ? errno != ENOENT
            : S_ISLNK(st.st_mode) && follow_last)
        return 0;
    out->dir = std::move(dir);
    out->name = name;
    return 1;
}

}  // namespace

void set_protected_root(const char *root)
{
    if (g_root_fd >= 0)
        close(g_root_fd);
    g_root_fd = -1;
    g_root = root ? root : "";
    while (!g_root.empty() && g_root.back() == '/')
        g_root.pop_back();
}

bool path_is_protected(const char *path)
{
    return !g_root.empty() && strncmp(path, g_root.c_str(), g_root.size()) == 0 &&
           path[g_root.size()] == '/';
}

int walk_to_entry(const char *path, int follow_last, walked_entry *out)
{
    walk w;
    if (!path_is_protected(path)) {
        errno = EINVAL;
        return 0;
    }
    if (walk_without_links(path, follow_last, out))
        return 1;
    if (!start_walk(w, path))
        return 0;
    for (;;) {
        if (w.todo.empty()) {
            errno = EISDIR;  // the path names a directory, not an entry in one
            return 0;
        }
        int result = step(w, follow_last);
        if (result == 0 || !targets_end_inside(w))
            return 0;
        if (result == 2)
            break;
    }
    out->name = w.entry;
    out->dir = std::move(w.dir);
    return 1;
}

const char *link_refusal_text(void)
{
    return t_refusal.c_str();
}
