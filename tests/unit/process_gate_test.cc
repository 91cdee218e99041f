/*
 * Checks check_service_state, the gate that runs the stashwell/bin/swps lister under
 * g_extract_location, shows its listing and returns 1 to go on or 0 to stop. The result depends on
 * the state, the mode flags and the answers read. install_lister writes a shell script that prints
 * a fixed listing file, so each case chooses what the gate sees. run_gate feeds stdin, points the
 * root at the scratch tree, captures both output streams and restores the globals. Filtered lines
 * count as no process, and a line matching a payload file blocks the install outright.
 */
#include <gtest/gtest.h>

#include "capture.h"
#include "console/display.h"
#include "payload/payload.h"
#include "scratch.h"
#include "state/state.h"
#include "transaction/process_gate.h"

namespace
{

const char k_header[] = "\nThe following processes are running:\n";
const char k_none[] = "No Stashwell processes are running. Proceeding.\n";
const char k_detected[] =
    "\nThe installer has detected services are running when none should be.\n";

// One gate case: the state passed, the listing and answers fed in, an optional mode flag to raise,
// and the exact result and output expected.
struct GateCase {
    const char *what;
    int16_t state;
    std::string listing;  // what the fake lister prints
    std::string answers;  // standard input
    int32_t *mode_flag;   // g_silent, g_no_questions, g_system_check, g_preprocess or null
    int result;
    std::string out;
    std::string err;
};

struct GateRun {
    int result;
    std::string out, err;
};

// Runs the gate against a fake lister that prints `listing`, with the log
// kept out of the way.
GateRun run_gate(const Scratch &root, int16_t state, const std::string &answers)
{
    // g_extract_only keeps the gate's messages out of the log; both globals are restored once the
    // gate returns.
    feed_stdin(answers);
    g_extract_location = const_cast<char *>(root.path.c_str());
    g_extract_only = 1;
    Capture out(1), err(2);
    int result = check_service_state(state);
    g_extract_location = nullptr;
    g_extract_only = 0;
    return {result, out.text(), err.text()};
}

// The script exits 3 unless it is called with -a, and it prints root/listing, found two levels
// above its own directory.
void install_lister(const Scratch &root, const std::string &listing)
{
    root.write("/listing", listing);
    root.write("/stashwell/bin/swps",
               "#!/bin/sh\n[ \"$1\" = -a ] || exit 3\ncat \"$(dirname \"$0\")/../../listing\"\n",
               0755);
}

}  // namespace

TEST(ProcessGate, Decisions)
{
    // Header lines starting SW or DM, dashes, blank lines and lines ending " SW" or " DM" are all
    // filtered out, so the gate sees no process.
    std::string ignorable = "SW  process listing\nDM  data mover\n------------ ----\n\n"
                            "12 catalog SW\n13 mover DM\n";
    // Entries matching payload files; each matching line adds one name to the blocked message.
    std::string payload = "101 /usr/zelvo/stashwell/bin/abcd -x\n102 ./x/abc\n";
    std::string other = "200 /opt/other/daemon\n";
    const std::string blocked =
        "\nInstallation cannot continue because the following are currently running:\nabc\nabc\n"
        "\nThese services cannot be running in order to successfully install this "
        "HFX.\nExiting...\n";
    const char *consistent =
        "\nIs this process listing consistent with the Readme notes and deliverables?   [y,n] (y) ";
    const char *exit_question =
        "Do you want to exit the installation to shut down services?  [y,n] (y) ";
    const std::string silent_state1 =
        "Stashwell processes are running.  Confirm the process list is consistent with the Readme "
        "notes and run hfxinstaller again with force option, or stop processes and re-run "
        "hfxinstaller.\n";
    const std::string rerun =
        "Re-run with force option to continue, or stop processes and re-run hfxinstaller.\n";
    // A payload entry returns 0 with the blocked message, even in system check. Other entries in
    // state 1 ask whether the listing is consistent. In state 0 they ask whether to exit, where
    // Enter gives 0 and n gives 1.
    GateCase cases[] = {
        {"only ignorable lines", 0, ignorable, "", nullptr, 1, std::string(k_header) + k_none, ""},
        {"payload running, state 0", 0, payload, "", nullptr, 0, k_header + payload, blocked},
        {"payload running, state 1", 1, payload, "y\n", nullptr, 0, k_header + payload, blocked},
        {"payload running in system check", 0, payload, "", &g_system_check, 0, k_header + payload,
         blocked},
        {"state 1, yes", 1, other, "y\n", nullptr, 1, k_header + other + consistent, ""},
        {"state 1, no", 1, other, "n\n", nullptr, 0, k_header + other + consistent, ""},
        {"state 1, no questions", 1, other, "", &g_no_questions, 0, k_header + other,
         silent_state1},
        {"state 0, system check", 0, other, "", &g_system_check, 1, k_header + other, k_detected},
        {"state 0, no questions", 0, other, "", &g_no_questions, 0, k_header + other,
         k_detected + rerun},
        {"state 0, pre-install script", 0, other, "", &g_preprocess, 0, k_header + other,
         k_detected},
        {"state 0, Enter means exit", 0, other, "\n", nullptr, 0, k_header + other + exit_question,
         k_detected},
        {"state 0, no means go on", 0, other, "n\n", nullptr, 1, k_header + other + exit_question,
         k_detected},
        // Another value behaves as 0 but lists nothing.
        {"state 5", 5, other, "n\n", nullptr, 1, exit_question, k_detected},
        {"state 5, payload", 5, payload, "", nullptr, 0, "", blocked},
        // A script entry (skipped) is no payload file but still a service.
        {"skipped entry", 0, "300 /x/postprocess_install\n", "n\n", nullptr, 1,
         std::string(k_header) + "300 /x/postprocess_install\n" + exit_question, k_detected},
    };
    g_files[2].skip = 1;  // the script entry, as start-up marks it
    for (const GateCase &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch root;
        install_lister(root, c.listing);
        // The flag is raised only around run_gate and lowered right after, so it never carries
        // into the next case.
        if (c.mode_flag)
            *c.mode_flag = 1;
        GateRun run = run_gate(root, c.state, c.answers);
        if (c.mode_flag)
            *c.mode_flag = 0;
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

// Silent mode prints and asks nothing and returns 0 for state 1, yet the listing and the state-1
// message still reach the log, since g_extract_only is not set here.
TEST(ProcessGate, SilentShowsNothingButLogs)
{
    Scratch root;
    install_lister(root, "200 /opt/other/daemon\n");
    g_silent = 1;
    g_extract_location = const_cast<char *>(root.path.c_str());
    Capture out(1), err(2);
    EXPECT_EQ(check_service_state(1), 0);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(root.read("/pack/pack.history"),
              "\nThe following processes are running:\n200 /opt/other/daemon\n"
              "Stashwell processes are running.  Confirm the process list is consistent with the "
              "Readme notes and run hfxinstaller again with force option, or stop processes and "
              "re-run hfxinstaller.\n");
    display_reset_for_tests();
    g_extract_location = nullptr;
    g_silent = 0;
}

TEST(ProcessGate, ForceAndStateTwoListNothing)
{
    Scratch root;  // no lister at all: it must not be looked for
    // g_force passes the gate without running the lister, and state 2 does the same while printing
    // nothing.
    g_force = 1;
    EXPECT_EQ(run_gate(root, 0, "").result, 1);
    g_force = 0;
    GateRun run = run_gate(root, 2, "");
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.out + run.err, "");
}

// A lister that is missing, or present without execute permission, gives "Cannot access" and
// result 0.
TEST(ProcessGate, ListerMissingOrNotExecutable)
{
    Scratch root;
    GateRun missing = run_gate(root, 0, "");
    EXPECT_EQ(missing.result, 0);
    EXPECT_EQ(missing.err, "Cannot access " + root.path + "/stashwell/bin/swps\n");
    root.write("/stashwell/bin/swps", "#!/bin/sh\n", 0644);
    GateRun plain = run_gate(root, 0, "");
    EXPECT_EQ(plain.result, 0);
    EXPECT_EQ(plain.err, "Cannot access " + root.path + "/stashwell/bin/swps\n");
}

// A root holding quotes, blanks, ";" and "$( )" runs the lister and nothing else.
// The lister must really run: a command broken by the root's quotes would
// list nothing, and an empty listing passes the gate just the same.
TEST(ProcessGate, HostileRootRunsOnlyTheLister)
{
    Scratch root("it's a; $(touch pwned) `touch pwned2` root");
    install_lister(root, "\n");
    root.write("/stashwell/bin/swps",
               "#!/bin/sh\n[ \"$1\" = -a ] || exit 3\n: >\"$(dirname \"$0\")/../../lister-ran\"\n"
               "cat \"$(dirname \"$0\")/../../listing\"\n",
               0755);
    // Moving into the root means an injected relative touch would create pwned where the checks
    // below look; the old directory is restored right after the run.
    char *cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(root.path.c_str()), 0);
    GateRun run = run_gate(root, 0, "");
    ASSERT_EQ(chdir(cwd), 0);
    free(cwd);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.out, std::string(k_header) + k_none);
    EXPECT_TRUE(root.exists("/lister-ran"));
    EXPECT_FALSE(root.exists("/pwned"));
    EXPECT_FALSE(root.exists("/pwned2"));
}

// StrEndsWith ignores one trailing newline, so "abc SW\n" ends with " SW" but "abc SW\n\n" does
// not, and a null on either side gives 0.
TEST(ProcessGate, LineFilter)
{
    struct {
        const char *text, *suffix;
        int ends;
    } ends_cases[] = {
        {"abc SW\n", " SW", 1},   {"abc SW", " SW", 1}, {"SW", " SW", 0},
        {"abc SW\n\n", " SW", 0}, {"", "", 1},          {nullptr, " SW", 0},
        {"x", nullptr, 0},        {"a DM", " DM", 1},
    };
    for (const auto &c : ends_cases)
        EXPECT_EQ(StrEndsWith(c.text, c.suffix), c.ends) << (c.text ? c.text : "(null)");

    // SW or DM words, dash lines and blank lines are ignored, while "SWX", a leading blank or
    // dashes followed by text are not.
    struct {
        const char *line;
        int ignored;
    } line_cases[] = {
        {"SW header\n", 1}, {"DM header\n", 1},   {"------------\n", 1}, {"\n", 1},
        {"1 proc SW\n", 1}, {"1 proc DM", 1},     {"SWX proc\n", 0},     {"----------- x\n", 0},
        {" SW proc\n", 0},  {"1 /bin/proc\n", 0},
    };
    for (const auto &c : line_cases)
        EXPECT_EQ(ignore_swps_line(c.line) != 0, c.ignored) << c.line;
}
