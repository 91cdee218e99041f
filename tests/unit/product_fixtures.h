// Test fixtures for product detection and the version gates.
//
// ScratchTree: the scratch directory (scratch.h) seen as a host tree.
// run_in_fake_host(), the one fake-root runner of the unit tests: runs a piece of the installer in
// a child process chroot()ed into such a tree, so that every fixed host path the code reads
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
#include "scratch.h"

// The scratch directory as a host tree: paths are absolute within it.
class ScratchTree : public Scratch
{
  public:
    ScratchTree() : root(path) {}
    ScratchTree(const ScratchTree &) = delete;
    ScratchTree &operator=(const ScratchTree &) = delete;

    void make_dir(const std::string &dir) const { make_dirs(at(dir)); }

    // The session log under product root `product_root` (a path within the
    // tree), emptied after reading so that the next look sees only new text.
    std::string take_log(const std::string &product_root) const
    {
        std::string log = product_root + "/pack/pack.history";
        std::string text = read(log);
        if (exists(log) && truncate(at(log).c_str(), 0) != 0)
            abort();
        return text;
    }

    const std::string &root;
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
inline void enter_fake_host(const Scratch &tree)
{
    if (!enter_fake_root(tree.path))
        abort();
}

// Runs `body` in a child chroot()ed into `tree`; its returned text comes back
// as the report.  A body that ends the process leaves an empty report and
// its status.
inline HostRun run_in_fake_host(const Scratch &tree, const std::function<std::string()> &body)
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
