// Puts the unit tests' file table (abc, empty, and a post-install script)
// below a scratch product root and restores it afterwards.
#ifndef HFX_TESTS_UNIT_TABLE_FIXTURE_H
#define HFX_TESTS_UNIT_TABLE_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "capture.h"
#include "common/checked.h"
#include "payload/payload.h"
#include "scratch.h"
#include "state/state.h"

// The patch's backup directory below a root, made and put in
// g_pack_uninstall_dir by use_backup_dir().
inline const char k_backup[] = "/pack/HFX/backup";

inline void use_backup_dir(const Scratch &root)
{
    Scratch::make_dirs(root.at(k_backup));
    copy_fits(g_pack_uninstall_dir, PATH_BUFF_SIZE, root.at(k_backup).c_str());
}

// Installed paths of the three entries below a root.
inline const char k_abc_path[] = "/stashwell/bin/abc";
inline const char k_empty_path[] = "/stashwell/lib/empty";

struct TableFixture {
    explicit TableFixture(const Scratch &root) : saved_(g_files[0])
    {
        umask(077);  // as start-up sets it
        for (uint64_t i = 0; i < g_nFiles; i++) {
            g_files[i].base = root.path.c_str();
            g_files[i].skip = i == 2;  // the script is run, never installed
            g_files[i].written = g_files[i].created = g_files[i].was_missing = 0;
        }
        g_extract_location = const_cast<char *>(root.path.c_str());
        g_extract_only = 1;  // keep the session log out of the way
    }
    ~TableFixture()
    {
        fileDef first = saved_;
        for (uint64_t i = 0; i < g_nFiles; i++) {
            fileDef &f = g_files[i];
            f.base = nullptr;
            f.skip = f.was_missing = f.written = f.created = 0;
            f.optional = f.create = f.allow_identical = f.replace_symlink = 0;
        }
        g_files[0].name = first.name;
        g_files[0].num_orig_checksums = 0;
        g_files[0].orig_checksums = nullptr;
        g_extract_location = nullptr;
        g_extract_only = 0;
    }

  private:
    fileDef saved_;
};

// What a call printed and returned.
struct Outcome {
    int result;
    std::string out, err;
};

inline Outcome capture(const std::function<int()> &call, const std::string &answers = "")
{
    feed_stdin(answers);
    Capture out(1), err(2);
    int result = call();
    return {result, out.text(), err.text()};
}

// Skips the rest of the test unless this process is root: only root can make
// files that another user then really may not write.
#define REQUIRE_ROOT_FOR_ANOTHER_USER()                                                            \
    do {                                                                                           \
        if (geteuid() != 0)                                                                        \
            GTEST_SKIP() << "needs root to check as another user";                                 \
    } while (0)

// Runs `call` in a child process as the unprivileged user 65534, so that
// permission checks really fail; returns its result and standard error.
inline Outcome capture_as_nobody(const std::function<int()> &call)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return {-1, "", "pipe failed"};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], 2);
        close(pipe_fds[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(99);
        int result = call();
        fflush(stdout);
        _exit(result);
    }
    close(pipe_fds[1]);
    std::string err;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        err.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", err};
}

#endif
