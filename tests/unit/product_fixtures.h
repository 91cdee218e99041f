// Test fixtures for product detection and the version gates.
//
// ScratchTree: a fresh directory below /tmp that a test lays out file by
// file.  run_in_fake_host(): runs a piece of the installer in a child process
// chroot()ed into such a tree, so that every fixed host path the code reads
// ("/etc/...", "/opt/...", the forced roots) is the test's own file and the
// real machine is never touched; the child reports back through a pipe.
#ifndef HFX_TESTS_UNIT_PRODUCT_FIXTURES_H
#define HFX_TESTS_UNIT_PRODUCT_FIXTURES_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "capture.h"
#include "enter_root.h"

class ScratchTree
{
  public:
    ScratchTree()
    {
        char pattern[] = "/tmp/hfx-host-XXXXXX";
        if (!mkdtemp(pattern))
            abort();
        root = pattern;
    }
    ~ScratchTree() { std::system(("rm -rf '" + root + "'").c_str()); }
    ScratchTree(const ScratchTree &) = delete;
    ScratchTree &operator=(const ScratchTree &) = delete;

    // `path` is absolute within the tree.
    std::string at(const std::string &path) const { return root + path; }

    void make_dir(const std::string &path) const
    {
        std::string full = root;
        size_t start = 1;
        while (start <= path.size()) {
            size_t slash = path.find('/', start);
            full = root + path.substr(0, slash);
            mkdir(full.c_str(), 0755);
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
    }

    void write(const std::string &path, const std::string &content) const
    {
        make_dir(path.substr(0, path.rfind('/')));
        std::ofstream out(at(path), std::ios::binary | std::ios::trunc);
        out << content;
        if (!out)
            abort();
    }

    std::string read(const std::string &path) const
    {
        std::ifstream in(at(path), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool exists(const std::string &path) const
    {
        struct stat st;
        return lstat(at(path).c_str(), &st) == 0;
    }

    // The session log under product root `product_root` (a path within the
    // tree), emptied after reading so that the next look sees only new text.
    std::string take_log(const std::string &product_root) const
    {
        std::string path = product_root + "/pack/pack.history";
        std::string text = read(path);
        if (exists(path) && truncate(at(path).c_str(), 0) != 0)
            abort();
        return text;
    }

    std::string root;
};

// What a run in the fake host left: the exit status, the child's report and
// what it wrote to standard output and error.
struct HostRun {
    int status = -1;
    std::string report;
    std::string out;
    std::string err;
};

inline bool can_enter_fake_host()
{
    return geteuid() == 0;
}

#define SKIP_UNLESS_FAKE_HOST()                                                                    \
    do {                                                                                           \
        if (!can_enter_fake_host())                                                                \
            GTEST_SKIP() << "needs root: the fake host tree is entered with chroot()";             \
    } while (0)

// Makes `tree` the root directory of this (child) process.
inline void enter_fake_host(const ScratchTree &tree)
{
    if (!enter_fake_root(tree.root))
        abort();
}

// Runs `body` in a child chroot()ed into `tree`; its returned text comes back
// as the report.  A body that ends the process leaves an empty report and
// its status.
inline HostRun run_in_fake_host(const ScratchTree &tree, const std::function<std::string()> &body)
{
    HostRun run;
    int fds[2];
    if (pipe(fds) != 0)
        abort();
    Capture out(1), err(2);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        abort();
    if (pid == 0) {
        close(fds[0]);
        enter_fake_host(tree);
        std::string report = body();
        const char *data = report.data();
        size_t left = report.size();
        while (left > 0) {
            ssize_t n = ::write(fds[1], data, left);
            if (n <= 0)
                _exit(126);
            data += n;
            left -= static_cast<size_t>(n);
        }
        fflush(nullptr);
        _exit(0);
    }
    close(fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        run.report.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = out.text();
    run.err = err.text();
    return run;
}

// A POSIX extended regular expression that matches exactly `text`, for the
// message checks of death tests.
inline std::string exactly(const std::string &text)
{
    std::string pattern = "^";
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

#endif
