/*
 * Runs a shell command in a forked child whose standard output and standard error go into two
 * pipes, and shows what arrives on them through display. While the child runs, the installer
 * ignores SIGINT and SIGQUIT and blocks SIGCHLD, as system() does; quiet_parent saves the previous
 * settings and restores them when it goes out of scope. The child restores those settings before
 * exec. The parent then relays both pipes until each closes, and finally waits for the child's
 * status.
 */
#include "console/relay.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "console/display.h"

namespace
{

// The installer's dispositions while the command runs, as system() sets them.
struct quiet_parent {
    // These saved settings are put back by the destructor and, before exec, by the child.
    struct sigaction old_int, old_quit;
    sigset_t old_mask;
    quiet_parent()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &old_int);
        sigaction(SIGQUIT, &ignore, &old_quit);
        sigset_t child;
        sigemptyset(&child);
        sigaddset(&child, SIGCHLD);
        sigprocmask(SIG_BLOCK, &child, &old_mask);
    }
    ~quiet_parent()
    {
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    }
};

[[noreturn]] void run_child(const char *command, int out, int err, const quiet_parent &parent)
{
    dup2(out, 1);
    dup2(err, 2);
    sigaction(SIGINT, &parent.old_int, nullptr);
    sigaction(SIGQUIT, &parent.old_quit, nullptr);
    sigprocmask(SIG_SETMASK, &parent.old_mask, nullptr);
    // Restoring the saved settings first keeps the command from inheriting the ignored signals.
    execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
    // 127 is the status system() gives when the shell cannot be started.
    _exit(127);
}

// Shows what each pipe brings until both are closed.
void relay(int out, int err)
{
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        // A timeout of -1 blocks until data, hangup or error.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (pollfd &p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            ssize_t n = read(p.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A negative fd is skipped by poll, so a closed pipe drops out.
                p.fd = -1;
                open--;
                continue;
            }
            std::string text(buffer, static_cast<size_t>(n));
            if (&p == &fds[0])
                display_out(text.c_str());
            else
                display_err(text.c_str());
        }
    }
}

}  // namespace

int run_relayed(const char *command)
{
    fflush(stdout);
    fflush(stderr);
    int out[2], err[2];
    // O_CLOEXEC keeps these ends out of the command; dup2 onto 1 and 2 clears it there.
    if (pipe2(out, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return -1;
    }
    quiet_parent quiet;
    pid_t pid = fork();
    if (pid == 0)
        run_child(command, out[1], err[1], quiet);
    // Without closing the write ends here, read would never see end of file.
    close(out[1]);
    close(err[1]);
    if (pid > 0)
        relay(out[0], err[0]);
    close(out[0]);
    close(err[0]);
    // Stays -1 when fork failed.
    int status = -1;
    if (pid > 0)
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    return status;
}
