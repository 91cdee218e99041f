// Removing (and adding) this patch's line over an arbitrary installation
// record.  The input is the record file's content.  The test payload's
// identifier is HFX_8.1.0_PET1001_SET2002_HFX3.
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/checked.h"
#include "console/display.h"
#include "product/patch_store.h"
#include "support.h"
#include "transaction/record.h"

// The record is replaced through a flushed twin; flushing every twin to the
// disk would make this harness run at the disk's pace, and durability is not
// what it checks, so the flush is a no-op here (this definition takes the C
// library's place in this executable only).
extern "C" int fsync(int)
{
    return 0;
}

static void check(bool condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "fuzz: broken: %s\n", what);
        abort();
    }
}

// A line is the patch's when it holds the identifier not followed by a digit.
static bool owned(const std::string &line, const std::string &id)
{
    std::string text = line.c_str();  // the record is compared as C text per line
    for (size_t at = text.find(id); at != std::string::npos; at = text.find(id, at + 1)) {
        size_t after = at + id.size();
        if (after >= text.size() || !(text[after] >= '0' && text[after] <= '9'))
            return true;
    }
    return false;
}

static std::string expected_after_removal(const std::string &record, const std::string &id)
{
    std::string kept;
    size_t start = 0;
    while (start < record.size()) {
        size_t end = record.find('\n', start);
        if (end == std::string::npos)
            end = record.size();
        std::string line = record.substr(start, end - start);
        if (!owned(line, id))
            kept += line + "\n";
        start = end + 1;
    }
    return kept;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_reset_state();
    const std::string &dir = fuzz_temp_dir("record");
    const std::string record = dir + "/pack.summary";
    check(format_fits(g_pack_summary_file, PATH_BUFF_SIZE, "%s", record.c_str()), "path fits");
    check(format_fits(g_tmp_pack_summary_file, PATH_BUFF_SIZE, "%s/tmp_pack.summary", dir.c_str()),
          "path fits");
    fuzz_write_file(record, data, size);

    char *id_text = get_product_id();
    check(id_text != nullptr, "identifier");
    const std::string id = id_text;
    free(id_text);
    const std::string original(reinterpret_cast<const char *>(data), size);
    const std::string kept = expected_after_removal(original, id);

    check(record_hfx_uninstallation() == 1, "removal succeeds");
    check(fuzz_read_file(record) == kept, "removal keeps exactly the other lines");

    check(record_hfx_installation() == 1, "adding succeeds");
    const std::string added = kept + id + "\n";
    check(fuzz_read_file(record) == added, "adding appends one line");
    check(record_hfx_installation() == 1, "adding again succeeds");
    check(fuzz_read_file(record) == added, "adding again changes nothing");

    check(record_hfx_uninstallation() == 1, "second removal succeeds");
    check(fuzz_read_file(record) == kept, "second removal restores the other lines");
    fuzz_reset_state();
    return 0;
}
