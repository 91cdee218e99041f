// Reading a journal: what it takes, what it refuses, and where it stops.
// The test payload's identifier is HFX_8.1.0_PET1001_SET2002_HFX3 and its
// table holds three entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transaction/journal.h"

namespace
{

const std::string k_head =
    "hfxinstaller journal 1\npatch HFX_8.1.0_PET1001_SET2002_HFX3\noperation install\n";

// One journal text and what journal_parse should make of it.
struct ParseCase {
    const char *label;
    std::string text;
    const char *why;  // null when taken
    // Phase expected when the text is taken; refused cases carry PHASE_SAVING, but it is never
    // compared.
    journal_phase phase;
    // Entries from the restore lines that count, e.g. {0} after "restore 0"; the "9" in a dropped
    // damaged tail adds nothing.
    std::vector<uint64_t> restore;
    // 1 once a complete phase line has been read: an unfinished "phase writ" still leaves it 1
    // from the earlier "phase saving", while a head alone gives 0.
    int began;
};

// Taken texts show where reading stops: an unfinished last line, or a damaged tail after the last
// phase line, is dropped. Refused texts name the first bad line by its number from 1, with a
// non-printable byte shown as '?'.
const ParseCase kCases[] = {
    {"begun install",
     k_head + "phase saving\nrestore 0\nremove 2\nphase writing\n",
     nullptr,
     PHASE_WRITING,
     {0},
     1},
    {"not begun", k_head, nullptr, PHASE_SAVING, {}, 0},
    {"a last line never finished",
     k_head + "phase saving\nphase writ",
     nullptr,
     PHASE_SAVING,
     {},
     1},
    // The notes of a step that never began, one cut by a power failure.
    {"a damaged tail after the last phase",
     k_head + "phase saving\nrestore 0\nrest\x01re 9\n",
     nullptr,
     PHASE_SAVING,
     {0},
     1},
    {"a damaged line before the last phase",
     k_head + "phase saving\nrest\x01re 9\nphase writing\n",
     "it is damaged at line 5: \"rest?re 9\"",
     PHASE_SAVING,
     {},
     0},
    {"an entry beyond the table",
     k_head + "restore 3\nphase writing\n",
     "it is damaged at line 4: \"restore 3\"",
     PHASE_SAVING,
     {},
     0},
    // A line of ours with a wrong value is no torn write, wherever it stands.
    {"an entry beyond the table after the last phase",
     k_head + "phase writing\nremove 999\n",
     "it is damaged at line 5: \"remove 999\"",
     PHASE_SAVING,
     {},
     0},
    {"another patch",
     "hfxinstaller journal 1\npatch HFX_8.1.0_PET1001_SET2002_HFX31\n",
     "it belongs to another patch",
     PHASE_SAVING,
     {},
     0},
    {"a patch line in the tail",
     k_head + "phase saving\npatch HFX_9\n",
     "it is damaged at line 5: \"patch HFX_9\"",
     PHASE_SAVING,
     {},
     0},
    {"no header",
     "patch HFX_8.1.0_PET1001_SET2002_HFX3\n",
     "it is not a journal of this installer",
     PHASE_SAVING,
     {},
     0},
    // The head comes first, whole and in its order.
    {"a phase without the head's lines",
     "hfxinstaller journal 1\nphase writing\n",
     "it is damaged at line 2: \"phase writing\"",
     PHASE_SAVING,
     {},
     0},
    {"operation before patch",
     "hfxinstaller journal 1\noperation install\npatch HFX_8.1.0_PET1001_SET2002_HFX3\n",
     "it is damaged at line 2: \"operation install\"",
     PHASE_SAVING,
     {},
     0},
    {"an operation it never writes",
     "hfxinstaller journal 1\npatch HFX_8.1.0_PET1001_SET2002_HFX3\noperation upgrade\n",
     "it is damaged at line 3: \"operation upgrade\"",
     PHASE_SAVING,
     {},
     0},
    {"a second operation in the body",
     k_head + "operation uninstall\nphase saving\n",
     "it is damaged at line 4: \"operation uninstall\"",
     PHASE_SAVING,
     {},
     0},
    {"a flag with a value it never writes",
     k_head + "missing-copy 2\nphase saving\n",
     "it is damaged at line 4: \"missing-copy 2\"",
     PHASE_SAVING,
     {},
     0},
    // Its first write cut short: nothing had begun.
    {"empty", "", nullptr, PHASE_SAVING, {}, 0},
    {"a header cut short", "hfxinstaller jour", nullptr, PHASE_SAVING, {}, 0},
    {"a head cut in its patch line",
     "hfxinstaller journal 1\npatch HFX_8.1",
     nullptr,
     PHASE_SAVING,
     {},
     0},
    {"a head cut before its operation line",
     "hfxinstaller journal 1\npatch HFX_8.1.0_PET1001_SET2002_HFX3\noper",
     nullptr,
     PHASE_SAVING,
     {},
     0},
    {"something else without a newline",
     "#!/bin/sh",
     "it is not a journal of this installer",
     PHASE_SAVING,
     {},
     0},
};

// Parameterised fixture with no state of its own; each test gets one ParseCase.
class JournalParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(JournalParse, TakesWhatItWroteAndNothingElse)
{
    const ParseCase &c = GetParam();
    journal_state state;
    std::string why;
    // Returns 1 when the text is taken and fills state, or 0 when it is refused, with why set.
    int taken = journal_parse(c.text, &state, &why);
    // For a refused text only the verdict and the reason are checked, not the state.
    if (c.why) {
        EXPECT_EQ(taken, 0);
        EXPECT_EQ(why, c.why);
        return;
    }
    // why is streamed so that an unexpected refusal shows its reason.
    ASSERT_EQ(taken, 1) << why;
    EXPECT_EQ(state.phase, c.phase);
    EXPECT_EQ(state.restore, c.restore);
    EXPECT_EQ(state.began, c.began);
}

// Names each instance after its label, so a failure points at its case.
INSTANTIATE_TEST_SUITE_P(Texts, JournalParse, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ParseCase> &param) {
                             std::string name;
                             for (const char *p = param.param.label; *p; p++)
                                 name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

}  // namespace
