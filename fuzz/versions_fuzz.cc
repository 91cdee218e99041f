// Version cutting and comparison over arbitrary texts.  The input is two
// version texts separated by a NUL byte.
#include <cstdlib>
#include <cstring>
#include <string>

#include "product/versions.h"
#include "support.h"

static void check(bool condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "fuzz: broken: %s\n", what);
        abort();
    }
}

static void cut_one(const std::string &text)
{
    const char *t = text.c_str();
    char *major = get_major_version(t);
    // Fewer than three characters gives no major: "8.1" gives "8.1", while "8." gives null.
    check((major == nullptr) == (strnlen(t, 3) < 3), "major is null exactly for short texts");
    if (major)
        check(strncmp(major, t, 3) == 0 && strlen(major) == 3, "major is the first three");
    free(major);

    char *sub = nullptr;
    char *qualifier = nullptr;
    char *minor = get_minor_version(t, &sub, &qualifier);
    check(minor != nullptr, "minor is never null");
    // In the MP form the minor is up to three characters from the first "MP" and the sub is what
    // follows them: "8.1.0MP2-x" gives minor "MP2" and sub "-x"; a null sub means nothing follows.
    if (strnlen(t, 4) > 3 && strstr(t, "MP")) {
        const char *mp = strstr(t, "MP");
        check(strncmp(minor, mp, 3) == 0 && strlen(minor) == strnlen(mp, 3), "MP minor");
        check(qualifier == nullptr, "no qualifier in MP form");
        check(sub ? strcmp(sub, mp + strlen(minor)) == 0 : mp[strlen(minor)] == '\0', "MP sub");
    }
    free(minor);
    free(sub);
    free(qualifier);

    version_parts parts;
    cut_version(t, &parts);
    check(parts.minor != nullptr, "cut minor is never null");
    free_version_parts(&parts);

    // The results are discarded; these calls run only so the fuzzer reaches their code.
    long value;
    (void)version_number(t, &value);
    (void)begins_with_letter(t);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_reset_state();
    std::vector<std::string> parts = fuzz_split(data, size, '\0');
    // fuzz_split always yields at least one part, so parts[0] exists; parts after the second are
    // ignored.
    const std::string a = parts[0];
    const std::string b = parts.size() > 1 ? parts[1] : std::string();
    cut_one(a);
    cut_one(b);

    int ab = is_same_or_later_version(a.c_str(), b.c_str());
    int ba = is_same_or_later_version(b.c_str(), a.c_str());
    check(ab == 0 || ab == 1, "comparison gives 0 or 1");
    check(ba == 0 || ba == 1, "comparison gives 0 or 1");
    check(is_same_or_later_version(a.c_str(), a.c_str()) == 1, "a version is the same as itself");

    // A static string compares by the text after its first "_".
    std::string sa = "Stashwell_" + a;
    // The prefixes differ, yet the result must match the bare comparison because only the text
    // after the first "_" counts.
    std::string sb = "KD_" + b;
    check(static_ver_same_or_later(sa.c_str(), sb.c_str()) == ab, "static string = bare version");
    (void)static_ver_same_or_later(a.c_str(), b.c_str());

    int qab = is_same_or_later_version_qualifier(a.c_str(), b.c_str());
    // Qualifiers must rank exactly as strcmp orders their bytes.
    check(qab == (strcmp(a.c_str(), b.c_str()) >= 0), "qualifiers compare as text");
    // A null qualifier ranks at or above any text, the empty text included.
    check(is_same_or_later_version_qualifier(nullptr, a.c_str()) == 1, "no qualifier is latest");
    check(is_same_or_later_version_qualifier(a.c_str(), nullptr) == 0, "no qualifier is latest");
    fuzz_reset_state();
    return 0;
}
