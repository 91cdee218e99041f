// Runs a piece of the installer inside a fake host tree: a child process
// chroot()s into a scratch directory, so code that reads or runs fixed host
// paths ("/etc/...", "/bin/rm") meets the test's files, never the machine's.
#ifndef HFX_TESTS_UNIT_FAKE_ROOT_H
#define HFX_TESTS_UNIT_FAKE_ROOT_H

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "enter_root.h"
#include "scratch.h"
#include "table_fixture.h"

// A static busybox as /bin/sh, /bin/rm and the other tools a test names.
inline void add_busybox(const Scratch &root)
{
    Scratch::make_dirs(root.at("/bin"));
    std::system(("cp /bin/busybox '" + root.at("/bin/busybox") + "'").c_str());
    for (const char *tool : {"sh", "rm", "cat", "echo", "touch", "mkdir", "test", "ls", "grep",
                             "sed", "strings", "unzip", "printf"})
        symlink("/bin/busybox", root.at(std::string("/bin/") + tool).c_str());
}

// Skips the test where chroot is not allowed.
#define REQUIRE_CHROOT()                                                                           \
    do {                                                                                           \
        if (geteuid() != 0)                                                                        \
            GTEST_SKIP() << "needs root for chroot into a fake host tree";                         \
    } while (0)

inline std::string drain(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

// Runs `call` chrooted into `root`; returns its result and what it printed.
// Output is collected through files so neither stream can block the other.
inline Outcome in_fake_root(const Scratch &root, const std::function<int()> &call)
{
    FILE *out = tmpfile();
    FILE *err = tmpfile();
    pid_t pid = fork();
    if (pid == 0) {
        fflush(stdout);
        dup2(fileno(out), 1);
        dup2(fileno(err), 2);
        if (!enter_fake_root(root.path))
            _exit(98);
        int result = call();
        fflush(stdout);
        _exit(result);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    auto text = [](FILE *f) {
        rewind(f);
        std::string content;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
            content.append(buffer, n);
        fclose(f);
        return content;
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text(out), text(err)};
}

#endif
