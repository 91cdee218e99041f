// The process-list filter and the running-process gate over an arbitrary
// listing.  Input layout:
//   byte 0    the patch's service state: low two bits (0, 1, 2, or 3 as -1)
//   byte 1    flags: 1 force, 2 silent, 4 no questions, 8 system check,
//             16 pre-install script, 32 the operator answers "n" (else "y")
//   then      the lister's output
//
// The gate's source is compiled into this harness with the lister's start
// replaced by a stream over the input (popen, pclose and the access check),
// so its line matching against the file table runs without a process per
// input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "support.h"

static const uint8_t *listing_data;
static size_t listing_size;

static FILE *fake_popen(const char *, const char *)
{
    return fuzz_memory_stream(listing_data, listing_size);
}
static int fake_pclose(FILE *stream)
{
    return fclose(stream);
}
static int fake_access(const char *, int)
{
    return 0;
}

#define popen fake_popen
#define pclose fake_pclose
#define access fake_access
#include "transaction/process_gate.cc"
#undef popen
#undef pclose
#undef access

#include "payload/payload.h"
#include "state/state.h"

static void check(bool condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "fuzz: broken: %s\n", what);
        abort();
    }
}

enum { LINE_SIZE = 1280 };

// The lines as fgets with the gate's buffer delivers them, as C text.
static std::vector<std::string> lines_of(const uint8_t *data, size_t size)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < size) {
        size_t end = start;
        while (end < size && end - start < LINE_SIZE - 1 && data[end] != '\n')
            end++;
        if (end < size && end - start < LINE_SIZE - 1 && data[end] == '\n')
            end++;
        lines.emplace_back(reinterpret_cast<const char *>(data + start), end - start);
        lines.back() = lines.back().c_str();
        start = end;
    }
    return lines;
}

static bool ends_with(const std::string &text, const std::string &suffix)
{
    std::string body = text;
    if (!body.empty() && body.back() == '\n')
        body.pop_back();
    return body.size() >= suffix.size() &&
           body.compare(body.size() - suffix.size(), suffix.size(), suffix) == 0;
}

static bool ignored(const std::string &line)
{
    return line.rfind("SW ", 0) == 0 || line.rfind("DM ", 0) == 0 ||
           line.rfind("------------", 0) == 0 || (!line.empty() && line[0] == '\n') ||
           ends_with(line, " SW") || ends_with(line, " DM");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    fuzz_reset_state();
    static const int16_t states[] = {0, 1, 2, -1};
    const int16_t state = states[data[0] & 3];
    const uint8_t flags = data[1];
    listing_data = data + 2;
    listing_size = size - 2;

    bool payload_running = false;
    for (const std::string &line : lines_of(listing_data, listing_size)) {
        bool skip = ignored(line);
        check((ignore_swps_line(line.c_str()) != 0) == skip, "filter");
        // Every split of the line into text and suffix.
        for (size_t cut = 0; cut <= line.size(); cut += 1 + line.size() / 8) {
            std::string suffix = line.substr(cut);
            check(StrEndsWith(line.c_str(), suffix.c_str()) == ends_with(line, suffix),
                  "StrEndsWith");
            check(StrEndsWith(suffix.c_str(), line.c_str()) == ends_with(suffix, line),
                  "StrEndsWith");
        }
        if (skip)
            continue;
        for (uint64_t i = 0; i < g_nFiles; i++)
            if (!g_files[i].skip &&
                line.find(std::string("/") + g_files[i].name) != std::string::npos)
                payload_running = true;
    }
    check(StrEndsWith(nullptr, "") == 0 && StrEndsWith("", nullptr) == 0, "null texts");

    g_force = flags & 1;
    g_silent = (flags >> 1) & 1;
    g_no_questions = (flags >> 2) & 1;
    g_system_check = (flags >> 3) & 1;
    g_preprocess = (flags >> 4) & 1;
    static char root[] = "/fuzz-root-never-opened";
    g_extract_location = root;
    static const uint8_t yes[] = "y\n";
    static const uint8_t no[] = "n\n";
    fuzz_set_stdin((flags & 32) ? no : yes, 2);
    int allowed = check_service_state(state);
    fuzz_restore_stdin();
    check(allowed == 0 || allowed == 1, "0 or 1");
    if (g_force || state == 2)
        check(allowed == 1, "force and services_state 2 always go ahead");
    else if (payload_running)
        check(allowed == 0, "a running payload file stops the change");
    fuzz_reset_state();
    return 0;
}
