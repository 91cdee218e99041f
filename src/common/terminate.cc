#include "common/terminate.h"

#include <cstdio>
#include <cxxabi.h>
#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

namespace
{

struct runtime_type {
    const std::type_info &type;  // the thrown object's exact type
    const char *name;            // its name as the runtime's demangler gives it
};

// The types the C++ runtime throws at the calls the core makes: allocation,
// strings and containers, threads and std::function.  The core throws
// nothing of its own.  (A static guard's recursive_init_error, a programming
// error, would show mangled: its type_info is not public.)
const runtime_type k_runtime_types[] = {
    {.type = typeid(std::exception), .name = "std::exception"},
    {.type = typeid(std::bad_exception), .name = "std::bad_exception"},
    {.type = typeid(std::bad_alloc), .name = "std::bad_alloc"},
    {.type = typeid(std::bad_array_new_length), .name = "std::bad_array_new_length"},
    {.type = typeid(std::bad_cast), .name = "std::bad_cast"},
    {.type = typeid(std::bad_typeid), .name = "std::bad_typeid"},
    {.type = typeid(std::bad_function_call), .name = "std::bad_function_call"},
    {.type = typeid(std::logic_error), .name = "std::logic_error"},
    {.type = typeid(std::domain_error), .name = "std::domain_error"},
    {.type = typeid(std::invalid_argument), .name = "std::invalid_argument"},
    {.type = typeid(std::length_error), .name = "std::length_error"},
    {.type = typeid(std::out_of_range), .name = "std::out_of_range"},
    {.type = typeid(std::runtime_error), .name = "std::runtime_error"},
    {.type = typeid(std::range_error), .name = "std::range_error"},
    {.type = typeid(std::overflow_error), .name = "std::overflow_error"},
    {.type = typeid(std::underflow_error), .name = "std::underflow_error"},
    {.type = typeid(std::system_error), .name = "std::system_error"},
};

const char *shown_name(const std::type_info &type)
{
    for (const runtime_type &known : k_runtime_types)
        if (known.type == type)
            return known.name;
    return type.name();
}

// The text of the exception being handled, when it is a std::exception.
const char *current_what(void)
{
    try {
        throw;
    } catch (const std::exception &thrown) {
        return thrown.what();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

void terminate_report(void)
{
    static bool terminating;
    if (terminating) {
        fputs("terminate called recursively\n", stderr);
        abort();
    }
    terminating = true;
    const std::type_info *type = abi::__cxa_current_exception_type();
    if (!type) {
        fputs("terminate called without an active exception\n", stderr);
        abort();
    }
    fputs("terminate called after throwing an instance of '", stderr);
    fputs(shown_name(*type), stderr);
    fputs("'\n", stderr);
    if (const char *what = current_what()) {
        fputs("  what():  ", stderr);
        fputs(what, stderr);
        fputs("\n", stderr);
    }
    abort();
}
