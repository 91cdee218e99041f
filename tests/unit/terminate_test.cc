// The installer's terminate handler against the C++ runtime's default one:
// the same text on stderr for every exception the runtime throws, and the
// same end by SIGABRT.
#include <gtest/gtest.h>

#include <csignal>
#include <cxxabi.h>
#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <typeinfo>
#include <unistd.h>
#include <vector>

#include "common/terminate.h"

namespace
{

using handler = void (*)(void);

struct ending {
    std::string err;  // all the child wrote to stderr
    int signal = 0;   // the signal that ended it, 0 if it exited
};

// Runs `scenario` in a child whose stderr is a pipe.
ending run_child(const std::function<void(void)> &scenario)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        scenario();
        _exit(0);
    }
    close(fds[1]);
    ending end;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        end.err.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

// `terminate` called while the exception that `thrower` throws is being
// handled, as the runtime calls it for an uncaught one.
ending after_throw(const std::function<void(void)> &thrower, handler terminate)
{
    return run_child([&] {
        try {
            thrower();
        } catch (...) {
            terminate();
        }
    });
}

struct thrown_case {
    const char *label;
    std::function<void(void)> thrower;
};

// Every type in the handler's list, most thrown by the runtime itself.
const std::vector<thrown_case> &thrown_cases(void)
{
    static const std::vector<thrown_case> cases = {
        {"allocation", [] { throw std::bad_alloc(); }},
        {"array length", [] { throw std::bad_array_new_length(); }},
        {"string too long",
         [] {
             std::string text;
             text.reserve(text.max_size() + 1);
         }},
        {"substring out of range", [] { (void)std::string("ab").substr(3); }},
        {"empty function", [] { std::function<void(void)>()(); }},
        {"system error",
         [] {
             throw std::system_error(
                 std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
         }},
        {"logic error", [] { throw std::logic_error("logic"); }},
        {"domain error", [] { throw std::domain_error("domain"); }},
        {"invalid argument", [] { throw std::invalid_argument("argument"); }},
        {"length error", [] { throw std::length_error("length"); }},
        {"runtime error", [] { throw std::runtime_error("runtime"); }},
        {"range error", [] { throw std::range_error("range"); }},
        {"overflow", [] { throw std::overflow_error("overflow"); }},
        {"underflow", [] { throw std::underflow_error("underflow"); }},
        {"bad cast", [] { throw std::bad_cast(); }},
        {"bad typeid", [] { throw std::bad_typeid(); }},
        {"bad exception", [] { throw std::bad_exception(); }},
        {"plain exception", [] { throw std::exception(); }},
    };
    return cases;
}

}  // namespace

TEST(TerminateReport, PrintsWhatTheDefaultHandlerPrints)
{
    for (const thrown_case &c : thrown_cases()) {
        SCOPED_TRACE(c.label);
        ending ours = after_throw(c.thrower, terminate_report);
        ending theirs = after_throw(c.thrower, __gnu_cxx::__verbose_terminate_handler);
        EXPECT_EQ(ours.err, theirs.err);
        EXPECT_NE(ours.err.find("terminate called after throwing"), std::string::npos);
        EXPECT_EQ(ours.signal, SIGABRT);
        EXPECT_EQ(theirs.signal, SIGABRT);
    }
}

TEST(TerminateReport, WithoutAnExceptionAsTheDefaultHandler)
{
    ending ours = run_child(terminate_report);
    ending theirs = run_child(__gnu_cxx::__verbose_terminate_handler);
    EXPECT_EQ(ours.err, "terminate called without an active exception\n");
    EXPECT_EQ(ours.err, theirs.err);
    EXPECT_EQ(ours.signal, SIGABRT);
    EXPECT_EQ(theirs.signal, SIGABRT);
}

namespace
{

handler g_again;  // the handler that terminate_twice() runs

void call_again(int)
{
    g_again();
}

// `terminate` after a throw, called again from its own abort (SIGABRT), as
// when a handler ends up in terminate itself.
ending terminate_twice(handler terminate)
{
    g_again = terminate;
    return after_throw([] { throw std::runtime_error("first"); },
                       [] {
                           struct sigaction action = {};
                           action.sa_handler = call_again;
                           action.sa_flags = SA_RESETHAND;
                           sigaction(SIGABRT, &action, nullptr);
                           g_again();
                       });
}

}  // namespace

TEST(TerminateReport, CalledAgainAsTheDefaultHandler)
{
    ending ours = terminate_twice(terminate_report);
    ending theirs = terminate_twice(__gnu_cxx::__verbose_terminate_handler);
    EXPECT_EQ(ours.err, "terminate called after throwing an instance of 'std::runtime_error'\n"
                        "  what():  first\nterminate called recursively\n");
    EXPECT_EQ(ours.err, theirs.err);
    EXPECT_EQ(ours.signal, SIGABRT);
    EXPECT_EQ(theirs.signal, SIGABRT);
}

// A type the runtime never throws keeps its mangled name: the installer has
// no demangler.  Not a std::exception: no what() line.
TEST(TerminateReport, OtherTypesByMangledName)
{
    struct odd_type {
    };
    ending ours = after_throw([] { throw odd_type(); }, terminate_report);
    EXPECT_EQ(ours.err, std::string("terminate called after throwing an instance of '") +
                            typeid(odd_type).name() + "'\n");
    EXPECT_EQ(ours.signal, SIGABRT);
}
