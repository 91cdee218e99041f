// Reading a journal of any text: it never crashes, refuses with a reason
// what it does not take, and takes only entries of the file table.  The
// test payload's identifier is HFX_8.1.0_PET1001_SET2002_HFX3.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "payload/payload.h"
#include "support.h"
#include "transaction/journal.h"

static void check(bool condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "fuzz: broken: %s\n", what);
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    journal_state state;
    std::string why;
    if (!journal_parse(text, &state, &why)) {
        check(!why.empty(), "a refusal without a reason");
        return 0;
    }
    for (uint64_t i : state.restore)
        check(i < g_nFiles, "an entry to restore outside the table");
    for (uint64_t i : state.remove)
        check(i < g_nFiles, "an entry to remove outside the table");
    check(state.phase >= PHASE_SAVING && state.phase <= PHASE_COMMITTED, "a phase out of range");
    return 0;
}
