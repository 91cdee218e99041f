/*
 * Checks the marker scan that decides whether a binary may be patched for a target version. Each
 * test writes files under a ScanRoot, whose scratch tree is also g_extract_location, so every
 * message shown also reaches a session log. scan captures standard output and error around one
 * check_version_info_for_target call, then gathers the result, both streams, the drained log and
 * the marker buffer. Cases cover refusals for a marker of another release, files already patched,
 * block boundaries and run lengths, and the verdicts the mode flags give. The flags are globals,
 * so each test that sets one clears it again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.h"
#include "console/display.h"
#include "product/marker_scan.h"
#include "product_fixtures.h"
#include "state/state.h"

namespace
{

// Target in name_version form; MalformedTarget shows that a target with no '_' is refused as
// malformed.
const char k_target[] = "Stashwell_7.6.0.2";

// Markers as they stand in a binary: some bytes before, each ended by NUL.
std::string binary_with(const std::vector<std::string> &markers)
{
    // The explicit length 6 takes exactly these leading bytes, so no marker begins the file.
    std::string content("\x7f"
                        "ELF\x01\x02",
                        6);
    // Each marker ends with a NUL and is followed by two non-printable bytes, so each one stands
    // as its own run.
    for (const auto &m : markers)
        content += m + std::string(1, '\0') + "\x10\x11";
    return content;
}

// The exact refusal line for a marker of an incompatible release, naming the marker and then the
// file.
std::string not_compatible(const std::string &marker, const std::string &path)
{
    return "This HFX is not compatible with the version: " + marker + " From file: " + path + "\n";
}

// The notice for a file that already carries a patched-file marker; k_rerun follows it when the
// file is then refused.
std::string already_hfx(const std::string &path, const std::string &marker)
{
    return "\nFile: " + path + " is already an HFX.\nIt contains static string: " + marker + "\n";
}

const char k_rerun[] = "Re-run with force option to continue and overwrite file.\n";

// A scratch root that also receives the session log.
struct ScanRoot {
    // Pointing the extract location at the tree makes the session log land there, where take_log
    // finds it.
    ScanRoot() { g_extract_location = tree.path.data(); }
    // Resets the display state before clearing the root, so neither a log nor a root carries over
    // into the next test.
    ~ScanRoot()
    {
        display_reset_for_tests();
        g_extract_location = nullptr;
    }
    // Writes name directly under the tree and returns its absolute path, which the messages quote.
    std::string file(const std::string &name, const std::string &content)
    {
        tree.write("/" + name, content);
        return tree.at("/" + name);
    }
    // Returns the log gathered since the last take; the cases reuse one root and each expects only
    // its own messages.
    std::string take_log() { return tree.take_log(""); }
    ScratchTree tree;
};

struct Outcome {
    int result;
    std::string out, err, log, marker;
};

Outcome scan(ScanRoot &root, const std::string &path, const char *target)
{
    // Prefilled so a test can tell whether the scan wrote a marker back; only the already-patched
    // cases change it.
    char marker[MARKER_BUFF_SIZE] = "(untouched)";
    // The captures are active for the single call, so out and err hold only its output.
    Capture out(1), err(2);
    Outcome o;
    // 1 lets the file be patched, 0 refuses it.
    o.result = check_version_info_for_target(path.c_str(), marker, target);
    o.out = out.text();
    o.err = err.text();
    o.log = root.take_log();
    o.marker = marker;
    return o;
}

}  // namespace

// Already-patched files are answered "no" here (no-questions mode).
TEST(MarkerScan, WorkedExamples)
{
    // In this mode an already-patched file is refused without a question: result 0, the notice,
    // then k_rerun.
    ScanRoot root;
    g_no_questions = 1;
    const std::string hfx12 = "@(#) Stashwell_7.6.0.2_HFX12_PET2";
    const std::string kdde2 = "@(#) KDDE_7.6.0.2_HFX2_x";
    struct {
        std::vector<std::string> markers;
        const char *target;
        int result;
        const char *refused;  // the marker named by a refusal, if any
        const char *patched;  // the patched-file marker shown, if any
    } cases[] = {
        {{}, k_target, 1, nullptr, nullptr},
        {{"@(#) Stashwell_7.6.0.1 built"}, k_target, 1, nullptr, nullptr},
        {{"@(#) Stashwell_7.6.0.3 built"}, k_target, 0, "@(#) Stashwell_7.6.0.3 built", nullptr},
        {{"@(#) Stashwell_7.6.0.2 x"}, k_target, 1, nullptr, nullptr},
        {{"(#) Stashwell_7.6.0.5"}, k_target, 0, "(#) Stashwell_7.6.0.5", nullptr},
        {{"x@(#) Stashwell_7.6.0.5"}, k_target, 1, nullptr, nullptr},
        {{"@(#) KD_7.6.0.5"}, k_target, 1, nullptr, nullptr},
        {{"@(#) Stashwell_7.6.0.1", "@(#) Stashwell_7.6.0.4"},
         k_target,
         0,
         "@(#) Stashwell_7.6.0.4",
         nullptr},
        {{"@(#) Stashwell_7.6.0.4", "@(#) Stashwell_7.6.0.1"},
         k_target,
         0,
         "@(#) Stashwell_7.6.0.4",
         nullptr},
        {{"@(#) Stashwell_7.5.0.9"}, k_target, 0, "@(#) Stashwell_7.5.0.9", nullptr},
        {{"@(#) Stashwell_7.7.0.1"}, k_target, 1, nullptr, nullptr},
        {{"@(#) Stashwell_7.6.0.2Beta"}, k_target, 1, nullptr, nullptr},
        {{"@(#) Stashwell_7.6.0.2"}, "Stashwell_7.6.0.2Beta", 0, "@(#) Stashwell_7.6.0.2", nullptr},
        {{"@(#) Stashwell_7.6.0"}, k_target, 1, nullptr, nullptr},
        {{"@(#) Stashwell_7.6.0.1"}, "Stashwell_7.6.0", 0, "@(#) Stashwell_7.6.0.1", nullptr},
        {{"@(#) Stashwell_6.5MP4"}, "Stashwell_6.5MP3", 1, nullptr, nullptr},
        {{"@(#) Stashwell_7.6.0.x"}, k_target, 0, "@(#) Stashwell_7.6.0.x", nullptr},
        {{"@(#) Stashwell_7.6.0.2_HFX3_PET1", hfx12}, k_target, 0, nullptr, hfx12.c_str()},
        {{"@(#) Stashwell_7.6.0.9", kdde2}, k_target, 0, nullptr, kdde2.c_str()},
        {{"@(#) Stashwell_7.6.0.2_HFXabc_x"}, k_target, 1, nullptr, nullptr},
        {{"@(#) Stashwell_7.6.0.2_HFX7"}, k_target, 1, nullptr, nullptr},
        // Further edges: the first of equal HFX numbers stays; a plain marker
        // after a counted patched-file marker is ignored; the later of two
        // equal plain markers is chosen.
        {{"@(#) KD_1_HFX5_first", "@(#) KD_2_HFX5_second"},
         k_target,
         0,
         nullptr,
         "@(#) KD_1_HFX5_first"},
        {{"@(#) KD_1_HFX1_a", "@(#) Stashwell_7.6.0.9"}, k_target, 0, nullptr, "@(#) KD_1_HFX1_a"},
        {{"@(#) Stashwell_7.6.0.3 a", "@(#) Stashwell_7.6.0.3 b"},
         k_target,
         0,
         "@(#) Stashwell_7.6.0.3 b",
         nullptr},
    };
    // A counter gives each case its own file, so the paths in the messages differ.
    int n = 0;
    for (const auto &c : cases) {
        std::string path = root.file("case" + std::to_string(n++), binary_with(c.markers));
        std::string expected_err;
        // No case sets both: a refusal names the marker and the path, while a patched-file verdict
        // shows the notice followed by k_rerun.
        if (c.refused)
            expected_err = not_compatible(c.refused, path);
        if (c.patched)
            expected_err = already_hfx(path, c.patched) + k_rerun;
        Outcome o = scan(root, path, c.target);
        std::string name = path + " against " + c.target;
        EXPECT_EQ(o.result, c.result) << name;
        EXPECT_EQ(o.err, expected_err) << name;
        EXPECT_EQ(o.out, "") << name;
        // Every message also reaches the log, so in this mode the log equals standard error.
        EXPECT_EQ(o.log, expected_err) << name;
        // The marker buffer is written only when a patched-file marker was counted.
        EXPECT_EQ(o.marker, c.patched ? c.patched : "(untouched)") << name;
    }
    // Cleared because globals carry over into later tests.
    g_no_questions = 0;
}

// The malformed-target message, through the entry point that uses the
// patch's own target (the test payload's "8.1.0" has no "_").
TEST(MarkerScan, MalformedTarget)
{
    ScanRoot root;
    std::string path = root.file("bin", binary_with({"@(#) Stashwell_7.6.0.9"}));
    Capture err(2);
    // A null marker buffer is accepted; the target comes from the patch, and the plain marker
    // makes the scan parse it, which fails with result 0.
    EXPECT_EQ(check_version_info(path.c_str(), nullptr), 0);
    std::string expected =
        "Internal error: target stashwell version appears malformed, version: 8.1.0\n";
    EXPECT_EQ(err.text(), expected);
    EXPECT_EQ(root.take_log(), expected);

    // Without a plain marker the target is never looked at.
    std::string clean = root.file("clean", binary_with({"no marker here"}));
    // With no plain marker the malformed target is never parsed, so the file passes with 1.
    EXPECT_EQ(check_version_info(clean.c_str(), nullptr), 1);
}

TEST(MarkerScan, UnopenableFileGivesZeroWithoutMessage)
{
    ScanRoot root;
    Capture out(1), err(2);
    // A file that cannot be opened is refused with 0, and nothing is printed.
    EXPECT_EQ(check_version_info_for_target(root.tree.at("/missing").c_str(), nullptr, k_target),
              0);
    EXPECT_EQ(out.text() + err.text(), "");
}

// Block boundaries, the end of the file and run lengths.
TEST(MarkerScan, Blocks)
{
    ScanRoot root;
    const std::string later = "@(#) Stashwell_7.6.0.9";  // refused against 7.6.0.2
    const std::string nul(1, '\0');
    // 4095 '9's plus a NUL fill the first 4096-byte block exactly, so the marker that follows sits
    // alone in a short second block.
    std::string filler_9(4095, '9');
    // A marker straddling 4096 or 8192 is still found. One that ends exactly at the end of a full
    // block, with no terminator, is not found, and the file passes.
    struct {
        const char *name;
        std::string content;
        int result;
        const char *refused;
    } cases[] = {
        {"marker straddling the first block boundary", std::string(4090, '\0') + later + nul, 0,
         "@(#) Stashwell_7.6.0.9"},
        {"marker straddling the second block boundary", std::string(8192 - 5, '\x01') + later + nul,
         0, "@(#) Stashwell_7.6.0.9"},
        {"marker ending a short file, no terminator", later, 0, "@(#) Stashwell_7.6.0.9"},
        {"marker ending a short last block, no terminator", std::string(4096 + 100, '\0') + later,
         0, "@(#) Stashwell_7.6.0.9"},
        {"marker ending a file of exactly 4096 bytes",
         std::string(4096 - later.size(), '\0') + later, 1, nullptr},
        {"marker ending a file of exactly 8192 bytes",
         std::string(8192 - later.size(), '\0') + later, 1, nullptr},
        // The positions a short read did not fill are zeros, never the
        // previous block's '9's: the sub-part is empty (0), not 9.
        {"short last block after a full one", filler_9 + nul + "@(#) Stashwell_7.6.0.", 1, nullptr},
        {"tab ends a run", "x\t" + later + nul, 0, "@(#) Stashwell_7.6.0.9"},
        {"line feed ends a run", "x\n" + later + nul, 0, "@(#) Stashwell_7.6.0.9"},
        {"DEL ends a run", "x\x7f" + later + nul, 0, "@(#) Stashwell_7.6.0.9"},
        {"a byte above 0x7F ends a run", "x\xc3" + later + nul, 0, "@(#) Stashwell_7.6.0.9"},
        {"a space does not end a run", "x " + later + nul, 1, nullptr},
        // Only the first 4095 characters of a run count: the "_HFX9_" beyond
        // them is dropped, so this is a plain 7.6.0.2 marker.
        {"patched-file tag beyond 4095 characters",
         "@(#) Stashwell_7.6.0.2" + std::string(4100, ' ') + "_HFX9_" + nul, 1, nullptr},
    };
    for (const auto &c : cases) {
        // The same file name is rewritten for each case; scan drains the log each time, though
        // only the result and the error are checked here.
        std::string path = root.file("blocks", c.content);
        Outcome o = scan(root, path, k_target);
        EXPECT_EQ(o.result, c.result) << c.name;
        EXPECT_EQ(o.err, c.refused ? not_compatible(c.refused, path) : "") << c.name;
    }
}

// A run longer than 4095 characters is kept with its first 4095: the marker
// handed back and the one shown are cut there.
TEST(MarkerScan, LongPatchedMarkerIsCut)
{
    ScanRoot root;
    // Force accepts the patched file, so the notice is shown without k_rerun and the result is 1.
    g_force = 1;
    std::string marker = "@(#) Stashwell_7.6.0.2_HFX5_" + std::string(5000, 'A');
    std::string path = root.file("long", marker + std::string(1, '\0'));
    Outcome o = scan(root, path, k_target);
    EXPECT_EQ(o.result, 1);
    // The marker is 28 + 5000 = 5028 characters long; only its first 4095 come back.
    EXPECT_EQ(o.marker, marker.substr(0, 4095));
    std::string full = already_hfx(path, marker.substr(0, 4095));
    EXPECT_EQ(o.err, full.substr(0, 4095));  // the message holds 4095 characters in all
    g_force = 0;
}

// One patched file under each mode. Force and system check accept and show the notice on standard
// error. Silent refuses with nothing on screen, but the log holds the notice and k_rerun. No
// questions refuses and shows both. With no flag the question goes to standard output, the answer
// read from standard input decides, and the log records the question and the answer letter.
TEST(MarkerScan, AlreadyPatchedVerdicts)
{
    ScanRoot root;
    const std::string marker = "@(#) Stashwell_7.6.0.2_HFX4_PET9";
    std::string path = root.file("patched", binary_with({marker}));
    const std::string shown = already_hfx(path, marker);
    const std::string question = "\nWould you like to continue?  [y,n] (y) ";
    struct {
        const char *name;
        int32_t *flag;
        const char *answer;  // standard input, or null
        int result;
        std::string out, err, log;
    } cases[] = {
        {"force", &g_force, nullptr, 1, "", shown, shown},
        {"system check", &g_system_check, nullptr, 1, "", shown, shown},
        {"silent", &g_silent, nullptr, 0, "", "", shown + k_rerun},
        {"no questions", &g_no_questions, nullptr, 0, "", shown + k_rerun, shown + k_rerun},
        {"answered yes", nullptr, "y\n", 1, question, shown, shown + question + "y"},
        {"answered no", nullptr, "n\n", 0, question, shown, shown + question + "n"},
    };
    for (const auto &c : cases) {
        // The flag is set for this one call and cleared right after, so no two cases combine.
        if (c.flag)
            *c.flag = 1;
        // feed_stdin supplies the answer that the question will read.
        if (c.answer)
            feed_stdin(c.answer);
        Outcome o = scan(root, path, k_target);
        if (c.flag)
            *c.flag = 0;
        EXPECT_EQ(o.result, c.result) << c.name;
        EXPECT_EQ(o.out, c.out) << c.name;
        EXPECT_EQ(o.err, c.err) << c.name;
        EXPECT_EQ(o.log, c.log) << c.name;
        // The patched-file marker is written back under every verdict.
        EXPECT_EQ(o.marker, marker) << c.name;
    }
}

// Force accepts a patched file but not a file from a later release.
TEST(MarkerScan, ForceDoesNotOverrideALaterRelease)
{
    // Force only overrides the patched-file check; a marker of a later release is still refused
    // with 0 and its message.
    ScanRoot root;
    g_force = 1;
    std::string path = root.file("later", binary_with({"@(#) Stashwell_7.6.0.3"}));
    Outcome o = scan(root, path, k_target);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.err, not_compatible("@(#) Stashwell_7.6.0.3", path));
    g_force = 0;
}
