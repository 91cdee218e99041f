#include "common/interrupt.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/cleanup.h"

namespace
{

volatile sig_atomic_t guarded;
volatile sig_atomic_t pending_signal;

const int k_stopping_signals[] = {SIGINT, SIGTERM, SIGHUP};

void die_by(int signo)
{
    signal(signo, SIG_DFL);
    raise(signo);
}

void on_stopping_signal(int signo)
{
    if (guarded) {
        pending_signal = signo;
        return;
    }
    die_by(signo);
}

// A handler rather than SIG_IGN: an ignored SIGPIPE would be inherited by
// the patch's scripts through exec, a handler is reset there.
void on_broken_pipe(int) {}

void set_handler(int signo, void (*handler)(int))
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signo, &action, nullptr);
}

}  // namespace

void install_signal_handlers(void)
{
    for (int signo : k_stopping_signals)
        set_handler(signo, on_stopping_signal);
    set_handler(SIGPIPE, on_broken_pipe);
}

void guard_begin(void)
{
    // A nested stretch would end the outer one early at its guard_end().
    if (guarded) {
        fputs("hfxinstaller: internal error: guarded stretches do not nest\n", stderr);
        abort();
    }
    pending_signal = 0;
    guarded = 1;
}

void guard_end(void)
{
    guarded = 0;
    int signo = pending_signal;
    if (!signo)
        return;
    pending_signal = 0;
    cleanup_run_all();
    die_by(signo);
}

void guard_reset_for_tests(void)
{
    guarded = 0;
    pending_signal = 0;
}

int interrupted(void)
{
    return pending_signal;
}

void take_interruption(void)
{
    pending_signal = 0;
}

const char *signal_name(int signo)
{
    switch (signo) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal";
    }
}
