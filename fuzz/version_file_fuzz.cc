// Reading the installed version from an arbitrary version file.  Byte 0 bit 0
// reads it as an SCVMM add-in patch (root/version.txt), else as a product
// patch (root + the payload's version file); the rest is the file.
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/checked.h"
#include "console/display.h"
#include "console/prompt.h"
#include "payload/payload.h"
#include "product/installed_version.h"
#include "product/product_mode.h"
#include "state/state.h"
#include "support.h"

static void check(bool condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "fuzz: broken: %s\n", what);
        abort();
    }
}

// The lines as read_line delivers them: pieces of at most LINE_BUFF_SIZE - 1
// bytes, each ending at a newline, seen as C text.
static std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && end - start < LINE_BUFF_SIZE - 1 && text[end] != '\n')
            end++;
        if (end < text.size() && end - start < LINE_BUFF_SIZE - 1 && text[end] == '\n')
            end++;
        std::string line = text.substr(start, end - start).c_str();
        if (line.size() > 1 && line.back() == '\n')
            line.pop_back();
        lines.push_back(line);
        start = end;
    }
    return lines;
}

static void make_dirs(const std::string &root, const std::string &file)
{
    for (size_t slash = file.find('/', 1); slash != std::string::npos;
         slash = file.find('/', slash + 1))
        mkdir((root + file.substr(0, slash)).c_str(), 0755);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz_reset_state();
    g_swladdin = data[0] & 1;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);

    static char root[PATH_BUFF_SIZE];
    copy_fits(root, sizeof root, fuzz_temp_dir("version_file").c_str());
    const product_mode *mode = current_product_mode();
    const std::string file = mode->version_file ? mode->version_file : g_version_file;
    make_dirs(root, file);
    fuzz_write_file(root + file, text.data(), text.size());
    g_extract_location = root;

    // What the version must be: the text after the last space of the first
    // line holding the marker, one final CR removed.
    const char *expected = nullptr;
    std::string expected_text;
    for (std::string &line : lines_of(text)) {
        if (line.find(mode->line_marker) == std::string::npos)
            continue;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t space = line.rfind(' ');
        if (space != std::string::npos) {
            expected_text = line.substr(space + 1);
            expected = expected_text.c_str();
        }
        break;
    }

    const char *version = get_swl_version();
    check((version == nullptr) == (expected == nullptr), "a version exactly when one is there");
    if (version)
        check(strcmp(version, expected) == 0, "the text after the last space");
    check(g_extract_location == root, "the root is kept");
    fuzz_reset_state();
    return 0;
}
