// Runs a piece of the installer inside a fake host tree: a child process
// chroot()s into a scratch directory, so code that reads or runs fixed host
// paths ("/etc/...", "/bin/rm") meets the test's files, never the machine's.
#ifndef HFX_TESTS_UNIT_FAKE_ROOT_H
#define HFX_TESTS_UNIT_FAKE_ROOT_H

#include <unistd.h>

#include <functional>
#include <string>

#include "product_fixtures.h"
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

// Runs `call` chrooted into `root` (through run_in_fake_host); returns its
// result and what it printed.  A call that ends the process gives its status.
inline Outcome in_fake_root(const Scratch &root, const std::function<int()> &call)
{
    HostRun run = run_in_fake_host(root, [&] { return std::to_string(call()); });
    int result = run.report.empty() ? run.status : std::stoi(run.report);
    return {result, run.out, run.err};
}

#endif
