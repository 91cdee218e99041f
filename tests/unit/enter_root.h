// Entering a fake host tree from a forked child, shared by the tests' fake
// root helpers.
#ifndef HFX_TESTS_UNIT_ENTER_ROOT_H
#define HFX_TESTS_UNIT_ENTER_ROOT_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// Makes `root` this child's root directory.  exit() there leaves at once
// with its status: the sanitizers' exit-time checks need /proc, which the
// fake tree does not have.  false when chroot is refused.
inline bool enter_fake_root(const std::string &root)
{
    if (chroot(root.c_str()) != 0 || chdir("/") != 0)
        return false;
    on_exit(
        [](int status, void *) {
            fflush(nullptr);
            _exit(status);
        },
        nullptr);
    return true;
}

#endif
