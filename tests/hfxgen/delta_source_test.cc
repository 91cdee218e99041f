// Which entries hfxgen stores as deltas, and against which original: the
// patch-wide tree, an entry's own "delta_from", and what keeps an entry
// whole.  (Originals hfxgen refuses: errors_test.cc.)
#include "delta_source.h"

#include <gtest/gtest.h>

#include "hfxgen_test_support.h"
#include "manifest_load.h"

namespace
{

using hfxgen_test::file_table;
using hfxgen_test::patch_table;

struct Case {
    std::string label;
    std::string entry;       // the [[file]] table of payload/app
    std::string original;    // what the tree holds at orig/bin/app ("": nothing)
    std::string delta_from;  // the original the entry must be stored against ("": none)
    std::string warning;     // after "m.toml:", "" for none
};

const std::string kApp = hfxgen_test::pattern_bytes(5000, 1);
const std::string kOld = hfxgen_test::pattern_bytes(5000, 2);

// The checksum of `bytes` as the system's cksum gives it: not hfxgen's own.
uint32_t system_cksum(const std::string &bytes)
{
    hfxgen_test::Scratch scratch;
    hfxgen_test::write_file(scratch / "f", bytes);
    std::string out = hfxgen_test::run({"cksum", "f"}, scratch.path()).out;
    return static_cast<uint32_t>(std::stoul(out.substr(0, out.find(' '))));
}

std::vector<Case> cases()
{
    uint32_t old_sum = system_cksum(kOld);
    return {
        {"the tree holds its original", file_table("payload/app", "/bin"), kOld, "orig/bin/app",
         ""},
        {"accepted by its orig_checksums",
         file_table("payload/app", "/bin", "orig_checksums = [" + std::to_string(old_sum) + "]\n"),
         kOld, "orig/bin/app", ""},
        {"no original, none named", file_table("payload/app", "/bin"), "", "", ""},
        {"no original, some accepted", file_table("payload/app", "/bin", "orig_checksums = [5]\n"),
         "", "",
         "9:1: warning: [patch] key \"delta_originals\" for [[file]] #1: no original at "
         "\"orig/bin/app\"; stored whole"},
        {"opted out", file_table("payload/app", "/bin", "delta_from = \"\"\n"), kOld, "", ""},
        {"its own original", file_table("payload/app", "/bin", "delta_from = \"mine/app\"\n"), "",
         "mine/app", ""},
        {"a script",
         file_table("payload/app", "/bin",
                    "role = \"preprocess\"\nname = \"preprocess_install_2002.sh\"\n"),
         kOld, "", ""},
        {"a checksum set by hand", file_table("payload/app", "/bin", "checksum = 7\n"), kOld, "",
         ""},
    };
}

TEST(DeltaSource, TheTreeAndTheEntryDecide)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.label);
        hfxgen_test::Scratch scratch;
        hfxgen_test::write_file(scratch / "payload/app", kApp);
        hfxgen_test::write_file(scratch / "mine/app", kOld);
        if (!c.original.empty())
            hfxgen_test::write_file(scratch / "orig/bin/app", c.original);
        hfxgen_test::write_file(scratch / "m.toml",
                                patch_table("delta_originals = \"orig\"\n") + c.entry);
        hfxgen::Manifest m = hfxgen::load_manifest((scratch / "m.toml").string());
        const hfxgen::FileEntry &file = m.files.at(0);
        EXPECT_EQ(file.delta.has_value(), !c.delta_from.empty());
        if (file.delta) {
            EXPECT_EQ(file.delta_from, scratch / c.delta_from);
            EXPECT_EQ(file.delta->reference_size, kOld.size());
            EXPECT_EQ(file.delta->reference_checksum, system_cksum(kOld));
        }
        std::vector<std::string> warnings;
        for (const std::string &line : m.warnings)
            warnings.push_back(line.substr(line.find("m.toml:") + 7));
        EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{c.warning});
    }
}

// An empty new file has nothing to rebuild: it is stored as it is.
TEST(DeltaSource, AnEmptyFileIsNoDelta)
{
    hfxgen_test::Scratch scratch;
    hfxgen_test::write_file(scratch / "payload/app", "");
    hfxgen_test::write_file(scratch / "orig/bin/app", kOld);
    hfxgen_test::write_file(scratch / "m.toml", patch_table("delta_originals = \"orig\"\n") +
                                                    file_table("payload/app", "/bin"));
    EXPECT_FALSE(hfxgen::load_manifest((scratch / "m.toml").string()).files.at(0).delta);
}

}  // namespace
