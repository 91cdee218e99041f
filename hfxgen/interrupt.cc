/*
 * Installs one handler for SIGINT, SIGTERM and SIGHUP that only stores the signal number in a
 * sig_atomic_t. Callers poll it through throw_if_interrupted, and main calls reraise_interrupt
 * last, so the process ends by that signal.
 */
#include "interrupt.h"

#include <csignal>

#include "errors.h"

namespace hfxgen
{

namespace
{

volatile std::sig_atomic_t caught_signal = 0;

void note_signal(int number)
{
    caught_signal = number;
}

}  // namespace

void catch_interrupts()
{
    struct sigaction action = {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a wait for the compiler returns at once
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(number, &action, nullptr);
}

void throw_if_interrupted()
{
    if (caught_signal != 0)
        throw Error("interrupted");
}

void reraise_interrupt()
{
    int number = caught_signal;
    if (number == 0)
        return;
    std::signal(number, SIG_DFL);
    std::raise(number);
}

}  // namespace hfxgen
