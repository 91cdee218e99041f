/*
 * Tests the exchange plugin in three parts: the version check that scans a binary for its version
 * marker and judges it against the target tag, the helper that pulls the version text out of a
 * marker, and the daemon check that runs the control program inside a fake host tree. check_binary
 * builds each file under a scratch base, sets the global mode flags from a Reply and feeds the
 * answer on stdin. It returns the result together with stdout, stderr and the session log, and
 * clears every global before the base is removed. The daemon tests need chroot and run detection
 * in a child whose exit status is the result.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/display.h"
#include "fake_root.h"
#include "plugins/exchange.h"
#include "state/state.h"

namespace
{

// A run counts as a marker only when it begins with this prefix.
const char k_prefix[] = "Private Branch Exchange VERSION: ";
const char k_status_program[] = "/opt/ORVApbx/bin/ovpbx_exchanged";

std::string pbx(const std::string &version)
{
    return k_prefix + version;
}

// Runs as they stand in a binary: some bytes before, each ended by NUL, or
// by a tab or a byte above 0x7E.
std::string binary_with(const std::string &runs)
{
    // The magic is split into two literals so the hex escape ends after 7f instead of taking in
    // the E; the header is six bytes.
    std::string content("\x7f"
                        "ELF\x02\x01",
                        6);
    // The ender rotates from run to run so every terminator kind is met, and a 0x01 byte follows
    // each ender.
    const char enders[] = {'\0', '\t', '\x80'};
    size_t n = 0;
    for (size_t start = 0; start < runs.size(); n++) {
        size_t end = runs.find('\n', start);
        if (end == std::string::npos)
            end = runs.size();
        // For the runs a and b this appends a, NUL, 0x01, then b, tab, 0x01 after the header.
        content += runs.substr(start, end - start) + enders[n % 3] + "\x01";
        start = end + 1;
    }
    return content;
}

std::string already(const std::string &path, const std::string &kept)
{
    return "\nFile: " + path + " is already an HFX.\nIt contains static string: " + kept + "\n";
}

std::string not_compatible(const std::string &kept, const std::string &path)
{
    return "This HFX is not compatible with the version: " + kept + " From file: " + path + "\n";
}

const std::string k_rerun = "Re-run with force option to continue and overwrite file.\n";
const std::string k_question = "\nWould you like to continue?  [y,n] (y) ";

// UNASKED sets no flag and gives no input; FORCE, SILENT and NO_QUESTIONS set the matching global;
// YES and NO answer the question on stdin.
enum Reply { UNASKED, FORCE, SILENT, NO_QUESTIONS, YES, NO };

// result is the check's return value, and log is the session log read back after the run.
struct ScanOutcome {
    int result;
    std::string out, err, log;
};

// Checks an exchange binary holding `content` (none when null) below a
// scratch base, with the session log kept below that base too.
ScanOutcome check_binary(const std::string *content, const char *tag, Reply reply,
                         std::string *path_out)
{
    Scratch base;
    // The file sits at base/bin/pbxcore; with null content it is never written, which the
    // missing-file test relies on.
    fileDef file = {};
    file.base = base.path.c_str();
    file.dir = "/bin";
    file.name = "pbxcore";
    file.version_tag = tag;
    if (content)
        base.write("/bin/pbxcore", *content);
    *path_out = base.at("/bin/pbxcore");
    // The session log goes below the scratch base, so each case reads only its own log.
    g_extract_location = const_cast<char *>(base.path.c_str());
    g_force = reply == FORCE;
    g_silent = reply == SILENT;
    g_no_questions = reply == NO_QUESTIONS;
    Outcome run = capture([&] { return ovpbx_version_check(&file); }, reply == YES  ? "y\n"
                                                                      : reply == NO ? "n\n"
                                                                                    : "");
    // Globals are cleared before base goes out of scope, because g_extract_location points into
    // its path.
    display_reset_for_tests();
    g_extract_location = nullptr;
    g_force = g_silent = g_no_questions = 0;
    return {run.result, run.out, run.err, base.read("/pack/pack.history")};
}

}  // namespace

// A run counts only when it starts with the prefix. Among plain markers, a longer later one
// replaces the kept one; a shorter one replaces it only when its rest is greater or the kept one
// has none. An HFX marker, carrying _HFX and a number, beats every plain marker, and plain markers
// after it are ignored. Among HFX markers the greater number wins, with the first kept on a tie. A
// marker holding HFX without an underscore counts as neither kind and is skipped.
TEST(ExchangeVersion, MarkerScan)
{
    // long_run is exactly 5000 characters, the marker padded with x, and the check keeps only its
    // first 4095.
    const std::string long_run =
        pbx("v2.1.4.9 ") + std::string(5000 - pbx("v2.1.4.9 ").size(), 'x');
    // In the end-of-file cases tail has no terminator: it is found after a short final read and
    // missed when the file ends exactly on a 4096-byte block; 4090 zeros put it across the first
    // block boundary.
    const std::string tail = pbx("v2.1.4.9");
    struct {
        const char *name;
        std::string content;
        const char *tag;
        Reply reply;
        int result;
        std::string out, err;  // "@" in err stands for the file's path
    } cases[] = {
        {.name = "no marker",
         .content = binary_with("hello world\n@(#) Stashwell_7.6.0.2"),
         .tag = "v2.1.4.5",
         .reply = UNASKED,
         .result = 1,
         .out = "",
         .err = ""},
        {.name = "prefix not at the start of the run",
         .content = binary_with("@(#) " + pbx("v2.1.4.9")),
         .tag = "v2.1.4.5",
         .reply = UNASKED,
         .result = 1,
         .out = "",
         .err = ""},
        {.name = "same version",
         .content = binary_with(pbx("v2.1.4.5")),
         .tag = "v2.1.4.5",
         .reply = UNASKED,
         .result = 1,
         .out = "",
         .err = ""},
        {.name = "older version",
         .content = binary_with(pbx("v2.1.4.4 (build 12)")),
         .tag = "v2.1.4.5",
         .reply = UNASKED,
         .result = 1,
         .out = "",
         .err = ""},
        {.name = "newer version",
         .content = binary_with(pbx("v2.1.4.6")),
         .tag = "v2.1.4.5",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = not_compatible(pbx("v2.1.4.6"), "@")},
        {.name = "uppercase V",
         .content = binary_with(pbx("V2.1.4.6")),
         .tag = "v2.1.4.5",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = not_compatible(pbx("V2.1.4.6"), "@")},
        {.name = "no v at all",
         .content = binary_with(pbx("2.1.4.6")),
         .tag = "v2.1.4.5",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = not_compatible(pbx("2.1.4.6"), "@")},
        {.name = "a longer later plain marker replaces whatever it says",
         .content = binary_with(pbx("v2.1.4.9") + "\n" + pbx("v2.1.4.1 (build 7)")),
         .tag = "v2.1.4.5",
         .reply = UNASKED,
         .result = 1,
         .out = "",
         .err = ""},
        {.name = "a shorter later marker with the greater rest replaces",
         .content = binary_with(pbx("v2.1.4.1 (build 7)") + "\n" + pbx("v2.1.4.9")),
         .tag = "v2.1.4.5",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = not_compatible(pbx("v2.1.4.9"), "@")},
        {.name = "a shorter later marker with a smaller rest does not",
         .content = binary_with(pbx("v2.1.4.9 (build 7)") + "\n" + pbx("v2.1.4.1")),
         .tag = "v2.1.4.5",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = not_compatible(pbx("v2.1.4.9 (build 7)"), "@")},
        {.name = "a rest where the kept marker has none replaces",
         .content = binary_with(pbx("v2.1.4 (build 7)") + "\n" + pbx("v2.1.4.9")),
         .tag = "v2.1.4.5",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = not_compatible(pbx("v2.1.4.9"), "@")},
        {.name = "a shorter marker without version text does not replace",
         .content = binary_with(pbx("v2.1.4.9 (build 7)") + "\n" + pbx("vX")),
         .tag = "v2.1.4.5",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = not_compatible(pbx("v2.1.4.9 (build 7)"), "@")},
        {.name = "a 5000-character run is kept as its first 4095",
         .content = binary_with(long_run),
         .tag = "v2.1.4.5",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = not_compatible(long_run.substr(0, 4095), "@")},
        {.name = "a marker across a block boundary",
         .content = std::string(4090, '\0') + tail + '\0',
         .tag = "v2.1.4.5",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = not_compatible(tail, "@")},
        {.name = "end of file in a short block",
         .content = std::string(100, '\0') + tail,
         .tag = "v2.1.4.5",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = not_compatible(tail, "@")},
        {.name = "end of file at a multiple of 4096",
         .content = std::string(8192 - tail.size(), '\0') + tail,
         .tag = "v2.1.4.5",
         .reply = UNASKED,
         .result = 1,
         .out = "",
         .err = ""},
        // Already patched.
        {.name = "HFX12 then HFX59",
         .content = binary_with(pbx("v2.1.4.5_HFX12_a") + "\n" + pbx("v2.1.4.5_HFX59_b")),
         .tag = "v2.1.4.5",
         .reply = NO_QUESTIONS,
         .result = 0,
         .out = "",
         .err = already("@", pbx("v2.1.4.5_HFX59_b")) + k_rerun},
        {.name = "HFX59 then HFX12",
         .content = binary_with(pbx("v2.1.4.5_HFX59_b") + "\n" + pbx("v2.1.4.5_HFX12_a")),
         .tag = "v2.1.4.5",
         .reply = NO_QUESTIONS,
         .result = 0,
         .out = "",
         .err = already("@", pbx("v2.1.4.5_HFX59_b")) + k_rerun},
        {.name = "equal HFX numbers, the first stays",
         .content = binary_with(pbx("v2.1.4.5_HFX59_first") + "\n" + pbx("v2.1.4.5_HFX59_second")),
         .tag = "v2.1.4.5",
         .reply = FORCE,
         .result = 1,
         .out = "",
         .err = already("@", pbx("v2.1.4.5_HFX59_first"))},
        {.name = "HFX without _ is neither HFX nor plain",
         .content = binary_with(pbx("v2.1.4.9 HFX59")),
         .tag = "v2.1.4.5",
         .reply = UNASKED,
         .result = 1,
         .out = "",
         .err = ""},
        {.name = "plain markers after an HFX marker are ignored",
         .content =
             binary_with(pbx("v2.1.4.3_HFX5_a") + "\n" + pbx("v2.1.4.9 and a much longer text")),
         .tag = "v2.1.4.5",
         .reply = FORCE,
         .result = 1,
         .out = "",
         .err = already("@", pbx("v2.1.4.3_HFX5_a"))},
        {.name = "force passes without comparing",
         .content = binary_with(pbx("v2.1.4.9_HFX5_a")),
         .tag = "v2.1.4.5",
         .reply = FORCE,
         .result = 1,
         .out = "",
         .err = already("@", pbx("v2.1.4.9_HFX5_a"))},
        {.name = "silent refuses",
         .content = binary_with(pbx("v2.1.4.5_HFX5_a")),
         .tag = "v2.1.4.5",
         .reply = SILENT,
         .result = 0,
         .out = "",
         .err = ""},
        {.name = "yes passes without comparing",
         .content = binary_with(pbx("v2.1.4.9_HFX5_a")),
         .tag = "v2.1.4.5",
         .reply = YES,
         .result = 1,
         .out = k_question,
         .err = already("@", pbx("v2.1.4.9_HFX5_a"))},
        {.name = "no refuses",
         .content = binary_with(pbx("v2.1.4.5_HFX5_a")),
         .tag = "v2.1.4.5",
         .reply = NO,
         .result = 0,
         .out = k_question,
         .err = already("@", pbx("v2.1.4.5_HFX5_a"))},
        // The comparison.
        {.name = "target without v",
         .content = binary_with(pbx("v2.1.4.5")),
         .tag = "2.1.4.5",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = "Internal error: target PBX version appears malformed, version: 2.1.4.5\n"},
        {.name = "target without v, nothing to compare",
         .content = binary_with("hello"),
         .tag = "2.1.4.5",
         .reply = UNASKED,
         .result = 1,
         .out = "",
         .err = ""},
        {.name = "marker without version text",
         .content = binary_with(pbx("unknown")),
         .tag = "v2.1.4.5",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = "Critical error while processing static string of file: @\n"},
        {.name = "bare prefix",
         .content = binary_with("Private Branch Exchange VERSION:"),
         .tag = "v2.1.4.5",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = "Critical error while processing static string of file: @\n"},
        {.name = "target without rest, marker with one",
         .content = binary_with(pbx("v2.1.4.1")),
         .tag = "v2.1.4",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = not_compatible(pbx("v2.1.4.1"), "@")},
        {.name = "neither has a rest",
         .content = binary_with(pbx("v2.1.9")),
         .tag = "v2.1.4",
         .reply = UNASKED,
         .result = 1,
         .out = "",
         .err = ""},
        {.name = "only the target has a rest",
         .content = binary_with(pbx("v2.1.4")),
         .tag = "v2.1.4.5",
         .reply = UNASKED,
         .result = 1,
         .out = "",
         .err = ""},
        {.name = "the parts are not compared",
         .content = binary_with(pbx("v2.1.7.5")),
         .tag = "v2.1.4.5",
         .reply = UNASKED,
         .result = 1,
         .out = "",
         .err = ""},
        {.name = "equal lettered rests",
         .content = binary_with(pbx("v2.1.4.b")),
         .tag = "v2.1.4.b",
         .reply = UNASKED,
         .result = 1,
         .out = "",
         .err = ""},
        {.name = "different lettered rests",
         .content = binary_with(pbx("v2.1.4.c")),
         .tag = "v2.1.4.b",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = not_compatible(pbx("v2.1.4.c"), "@")},
        {.name = "a lettered rest against a number",
         .content = binary_with(pbx("v2.1.4.a")),
         .tag = "v2.1.4.5",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = not_compatible(pbx("v2.1.4.a"), "@")},
        {.name = "a rest beyond 32 bits",
         .content = binary_with(pbx("v2.1.4.99999999999")),
         .tag = "v2.1.4.5",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = not_compatible(pbx("v2.1.4.99999999999"), "@")},
        {.name = "a target with text before its v",
         .content = binary_with(pbx("v2.1.4.6")),
         .tag = "PBX_v2.1.4.7",
         .reply = UNASKED,
         .result = 1,
         .out = "",
         .err = ""},
    };
    // Extract-only would keep the log from being written, and every case checks the log.
    g_extract_only = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        ScanOutcome run = check_binary(&c.content, c.tag, c.reply, &path);
        std::string err = c.err;
        // Each @ in the expected stderr becomes the scratch file's path, which is known only after
        // the run.
        for (size_t at; (at = err.find('@')) != std::string::npos;)
            err.replace(at, 1, path);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, err);
        // Everything shown is logged, the answer too; silent mode shows
        // nothing but logs.
        if (c.reply == SILENT)
            EXPECT_EQ(run.log, already(path, pbx("v2.1.4.5_HFX5_a")) + k_rerun);
        else
            EXPECT_EQ(run.log, err + run.out + (c.reply == YES ? "y" : c.reply == NO ? "n" : ""));
    }
}

// A file that cannot be opened fails quietly, with result 0 and nothing on either stream.
TEST(ExchangeVersion, MissingFileFails)
{
    std::string path;
    ScanOutcome run = check_binary(nullptr, "v2.1.4.5", UNASKED, &path);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

// With no base set the check passes.
TEST(ExchangeVersion, NoBasePasses)
{
    fileDef file = {};
    file.dir = "/bin";
    file.name = "pbxcore";
    file.version_tag = "v2.1.4.5";
    EXPECT_EQ(ovpbx_version_check(&file), 1);
}

TEST(ExchangeVersion, MarkerVersionText)
{
    // The version text starts after the prefix and any spaces, drops one leading v or V and ends
    // at the next space. It is null when the prefix is not at the start, when nothing follows, or
    // when the text after the optional v does not begin with a digit.
    struct {
        const char *marker;
        const char *version;  // null: none
    } cases[] = {
        {.marker = "Private Branch Exchange VERSION: v2.1.4.7", .version = "2.1.4.7"},
        {.marker = "Private Branch Exchange VERSION:v2.1.4.7 (build 3)", .version = "2.1.4.7"},
        {.marker = "Private Branch Exchange VERSION:   V2.1", .version = "2.1"},
        {.marker = "Private Branch Exchange VERSION: 2.1.4.7_HFX3_x built",
         .version = "2.1.4.7_HFX3_x"},
        {.marker = "Private Branch Exchange VERSION: vv2.1", .version = nullptr},
        {.marker = "Private Branch Exchange VERSION: version 2.1", .version = nullptr},
        {.marker = "Private Branch Exchange VERSION: ", .version = nullptr},
        {.marker = "x Private Branch Exchange VERSION: v2.1", .version = nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.marker);
        // The result is heap-allocated and freed here; free also accepts the null results.
        char *version = get_pbx_marker_version(c.marker);
        if (c.version) {
            ASSERT_NE(version, nullptr);
            EXPECT_STREQ(version, c.version);
        } else {
            EXPECT_EQ(version, nullptr);
        }
        free(version);
    }
}

namespace
{

// An exchange host: busybox, the install directory and a control program
// that prints `status_output` and exits with `status`.
void exchange_host(const Scratch &root, const std::string &status_output, int status = 0)
{
    add_busybox(root);
    // The script appends each call's arguments to /status_calls, prints the output through printf,
    // which turns the tables' \\n into a real line end, and exits with the given status.
    root.write(k_status_program,
               "#!/bin/sh\necho \"$@\" >> /status_calls\nprintf '" + status_output + "'\nexit " +
                   std::to_string(status) + "\n",
               0755);
}

// Expected on stderr when the status output reports a running daemon.
const std::string k_running_message = "\nYou must stop pbx_exchange and then re-run this "
                                      "installer.\nTo stop PBX, run "
                                      "/opt/ORVApbx/bin/ovpbx_exchanged stop\n";
// Expected at the end of stderr when the daemon's state cannot be read.
const std::string k_unknown_message =
    "Failed to check for a running pbx_exchange.\nCheck that pbx_exchange is not running\n";

}  // namespace

// Detection treats the daemon as running when any line of the status output contains is running,
// with or without a line end. Stopped output, not running with exit 3, and empty output all let it
// return with base /opt/ORVApbx/.
TEST(ExchangeDaemon, StatusOutput)
{
    REQUIRE_CHROOT();
    struct {
        const char *name;
        std::string output;
        int status;
        int result;  // 0: detection returned with the base set
        std::string err;
    } cases[] = {
        {.name = "stopped",
         .output = "pbx_exchange is stopped\\n",
         .status = 0,
         .result = 0,
         .err = ""},
        {.name = "not running",
         .output = "pbx_exchange is not running\\n",
         .status = 3,
         .result = 0,
         .err = ""},
        {.name = "no output", .output = "", .status = 0, .result = 0, .err = ""},
        {.name = "running on the first line",
         .output = "pbx_exchange is running\\n",
         .status = 0,
         .result = 1,
         .err = k_running_message},
        {.name = "running on a later line",
         .output = "pid file found\\nchecking\\npbx_exchange is running (4711)\\n",
         .status = 0,
         .result = 1,
         .err = k_running_message},
        {.name = "running without a line end",
         .output = "pbx_exchange is running",
         .status = 0,
         .result = 1,
         .err = k_running_message},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch root;
        exchange_host(root, c.output, c.status);
        // Detection runs in a child inside the fake tree, and 9 marks a wrong return or base. The
        // 1 the table expects comes from detection ending the child itself, since the lambda
        // returns only 0 or 9.
        Outcome run = in_fake_root(root, [] {
            g_extract_only = 1;
            fileDef file = {};
            if (ovpbx_path_detection(&file) != 1 || !file.base ||
                strcmp(file.base, "/opt/ORVApbx/") != 0)
                return 9;
            return 0;
        });
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        // The control program runs exactly once, with the single argument status.
        EXPECT_EQ(root.read("/status_calls"), "status\n");
    }
}

// Each case keeps the control program from running in a different way; the check then ends the
// child with 1 and prints the unknown-state message.
TEST(ExchangeDaemon, StateCannotBeRead)
{
    REQUIRE_CHROOT();
    struct {
        const char *name;
        void (*prepare)(const Scratch &root);
    } cases[] = {
        {.name = "control program missing",
         .prepare = [](const Scratch &root) { unlink(root.at(k_status_program).c_str()); }},
        {.name = "control program not executable",
         .prepare = [](const Scratch &root) { chmod(root.at(k_status_program).c_str(), 0644); }},
        {.name = "no shell",
         .prepare = [](const Scratch &root) { unlink(root.at("/bin/sh").c_str()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch root;
        exchange_host(root, "pbx_exchange is stopped\\n");
        c.prepare(root);
        Outcome run = in_fake_root(root, [] {
            g_extract_only = 1;
            ovpbx_running();
            return 0;
        });
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.out, "");
        // Only the end of stderr is compared; std::min keeps substr's start at 0 when stderr is
        // shorter than the message.
        EXPECT_EQ(
            run.err.substr(run.err.size() - std::min(run.err.size(), k_unknown_message.size())),
            k_unknown_message);
    }
}

// Without the install directory, detection returns 0 with no base, prints the path with no line
// end and never runs the control program.
TEST(ExchangeDaemon, DirectoryMissing)
{
    REQUIRE_CHROOT();
    Scratch root;
    add_busybox(root);
    Outcome run = in_fake_root(root, [] {
        g_extract_only = 1;
        fileDef file = {};
        int found = ovpbx_path_detection(&file);
        return found == 0 && file.base == nullptr ? 0 : 9;
    });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.err, "Could not access: /opt/ORVApbx/");
    EXPECT_FALSE(root.exists("/status_calls"));
}
