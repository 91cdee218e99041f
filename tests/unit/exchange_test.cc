#include <gtest/gtest.h>

#include <string>

#include "console/display.h"
#include "fake_root.h"
#include "plugins/exchange.h"
#include "state/state.h"

namespace
{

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
    std::string content("\x7f"
                        "ELF\x02\x01",
                        6);
    const char enders[] = {'\0', '\t', '\x80'};
    size_t n = 0;
    for (size_t start = 0; start < runs.size(); n++) {
        size_t end = runs.find('\n', start);
        if (end == std::string::npos)
            end = runs.size();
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

enum Reply { UNASKED, FORCE, SILENT, NO_QUESTIONS, YES, NO };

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
    fileDef file = {};
    file.base = base.path.c_str();
    file.dir = "/bin";
    file.name = "pbxcore";
    file.version_tag = tag;
    if (content)
        base.write("/bin/pbxcore", *content);
    *path_out = base.at("/bin/pbxcore");
    g_extract_location = const_cast<char *>(base.path.c_str());
    g_force = reply == FORCE;
    g_silent = reply == SILENT;
    g_no_questions = reply == NO_QUESTIONS;
    Outcome run = capture([&] { return ovpbx_version_check(&file); }, reply == YES  ? "y\n"
                                                                      : reply == NO ? "n\n"
                                                                                    : "");
    display_reset_for_tests();
    g_extract_location = nullptr;
    g_force = g_silent = g_no_questions = 0;
    return {run.result, run.out, run.err, base.read("/pack/pack.history")};
}

}  // namespace

TEST(ExchangeVersion, MarkerScan)
{
    const std::string long_run =
        pbx("v2.1.4.9 ") + std::string(5000 - pbx("v2.1.4.9 ").size(), 'x');
    const std::string tail = pbx("v2.1.4.9");
    struct {
        const char *name;
        std::string content;
        const char *tag;
        Reply reply;
        int result;
        std::string out, err;  // "@" in err stands for the file's path
    } cases[] = {
        {"no marker", binary_with("hello world\n@(#) Stashwell_7.6.0.2"), "v2.1.4.5", UNASKED, 1,
         "", ""},
        {"prefix not at the start of the run", binary_with("@(#) " + pbx("v2.1.4.9")), "v2.1.4.5",
         UNASKED, 1, "", ""},
        {"same version", binary_with(pbx("v2.1.4.5")), "v2.1.4.5", UNASKED, 1, "", ""},
        {"older version", binary_with(pbx("v2.1.4.4 (build 12)")), "v2.1.4.5", UNASKED, 1, "", ""},
        {"newer version", binary_with(pbx("v2.1.4.6")), "v2.1.4.5", UNASKED, 0, "",
         not_compatible(pbx("v2.1.4.6"), "@")},
        {"uppercase V", binary_with(pbx("V2.1.4.6")), "v2.1.4.5", UNASKED, 0, "",
         not_compatible(pbx("V2.1.4.6"), "@")},
        {"no v at all", binary_with(pbx("2.1.4.6")), "v2.1.4.5", UNASKED, 0, "",
         not_compatible(pbx("2.1.4.6"), "@")},
        {"a longer later plain marker replaces whatever it says",
         binary_with(pbx("v2.1.4.9") + "\n" + pbx("v2.1.4.1 (build 7)")), "v2.1.4.5", UNASKED, 1,
         "", ""},
        {"a shorter later marker with the greater rest replaces",
         binary_with(pbx("v2.1.4.1 (build 7)") + "\n" + pbx("v2.1.4.9")), "v2.1.4.5", UNASKED, 0,
         "", not_compatible(pbx("v2.1.4.9"), "@")},
        {"a shorter later marker with a smaller rest does not",
         binary_with(pbx("v2.1.4.9 (build 7)") + "\n" + pbx("v2.1.4.1")), "v2.1.4.5", UNASKED, 0,
         "", not_compatible(pbx("v2.1.4.9 (build 7)"), "@")},
        {"a rest where the kept marker has none replaces",
         binary_with(pbx("v2.1.4 (build 7)") + "\n" + pbx("v2.1.4.9")), "v2.1.4.5", UNASKED, 0, "",
         not_compatible(pbx("v2.1.4.9"), "@")},
        {"a shorter marker without version text does not replace",
         binary_with(pbx("v2.1.4.9 (build 7)") + "\n" + pbx("vX")), "v2.1.4.5", UNASKED, 0, "",
         not_compatible(pbx("v2.1.4.9 (build 7)"), "@")},
        {"a 5000-character run is kept as its first 4095", binary_with(long_run), "v2.1.4.5",
         UNASKED, 0, "", not_compatible(long_run.substr(0, 4095), "@")},
        {"a marker across a block boundary", std::string(4090, '\0') + tail + '\0', "v2.1.4.5",
         UNASKED, 0, "", not_compatible(tail, "@")},
        {"end of file in a short block", std::string(100, '\0') + tail, "v2.1.4.5", UNASKED, 0, "",
         not_compatible(tail, "@")},
        {"end of file at a multiple of 4096", std::string(8192 - tail.size(), '\0') + tail,
         "v2.1.4.5", UNASKED, 1, "", ""},
        // Already patched.
        {"HFX12 then HFX59", binary_with(pbx("v2.1.4.5_HFX12_a") + "\n" + pbx("v2.1.4.5_HFX59_b")),
         "v2.1.4.5", NO_QUESTIONS, 0, "", already("@", pbx("v2.1.4.5_HFX59_b")) + k_rerun},
        {"HFX59 then HFX12", binary_with(pbx("v2.1.4.5_HFX59_b") + "\n" + pbx("v2.1.4.5_HFX12_a")),
         "v2.1.4.5", NO_QUESTIONS, 0, "", already("@", pbx("v2.1.4.5_HFX59_b")) + k_rerun},
        {"equal HFX numbers, the first stays",
         binary_with(pbx("v2.1.4.5_HFX59_first") + "\n" + pbx("v2.1.4.5_HFX59_second")), "v2.1.4.5",
         FORCE, 1, "", already("@", pbx("v2.1.4.5_HFX59_first"))},
        {"HFX without _ is neither HFX nor plain", binary_with(pbx("v2.1.4.9 HFX59")), "v2.1.4.5",
         UNASKED, 1, "", ""},
        {"plain markers after an HFX marker are ignored",
         binary_with(pbx("v2.1.4.3_HFX5_a") + "\n" + pbx("v2.1.4.9 and a much longer text")),
         "v2.1.4.5", FORCE, 1, "", already("@", pbx("v2.1.4.3_HFX5_a"))},
        {"force passes without comparing", binary_with(pbx("v2.1.4.9_HFX5_a")), "v2.1.4.5", FORCE,
         1, "", already("@", pbx("v2.1.4.9_HFX5_a"))},
        {"silent refuses", binary_with(pbx("v2.1.4.5_HFX5_a")), "v2.1.4.5", SILENT, 0, "", ""},
        {"yes passes without comparing", binary_with(pbx("v2.1.4.9_HFX5_a")), "v2.1.4.5", YES, 1,
         k_question, already("@", pbx("v2.1.4.9_HFX5_a"))},
        {"no refuses", binary_with(pbx("v2.1.4.5_HFX5_a")), "v2.1.4.5", NO, 0, k_question,
         already("@", pbx("v2.1.4.5_HFX5_a"))},
        // The comparison.
        {"target without v", binary_with(pbx("v2.1.4.5")), "2.1.4.5", UNASKED, 0, "",
         "Internal error: target PBX version appears malformed, version: 2.1.4.5\n"},
        {"target without v, nothing to compare", binary_with("hello"), "2.1.4.5", UNASKED, 1, "",
         ""},
        {"marker without version text", binary_with(pbx("unknown")), "v2.1.4.5", UNASKED, 0, "",
         "Critical error while processing static string of file: @\n"},
        {"bare prefix", binary_with("Private Branch Exchange VERSION:"), "v2.1.4.5", UNASKED, 0, "",
         "Critical error while processing static string of file: @\n"},
        {"target without rest, marker with one", binary_with(pbx("v2.1.4.1")), "v2.1.4", UNASKED, 0,
         "", not_compatible(pbx("v2.1.4.1"), "@")},
        {"neither has a rest", binary_with(pbx("v2.1.9")), "v2.1.4", UNASKED, 1, "", ""},
        {"only the target has a rest", binary_with(pbx("v2.1.4")), "v2.1.4.5", UNASKED, 1, "", ""},
        {"the parts are not compared", binary_with(pbx("v2.1.7.5")), "v2.1.4.5", UNASKED, 1, "",
         ""},
        {"equal lettered rests", binary_with(pbx("v2.1.4.b")), "v2.1.4.b", UNASKED, 1, "", ""},
        {"different lettered rests", binary_with(pbx("v2.1.4.c")), "v2.1.4.b", UNASKED, 0, "",
         not_compatible(pbx("v2.1.4.c"), "@")},
        {"a lettered rest against a number", binary_with(pbx("v2.1.4.a")), "v2.1.4.5", UNASKED, 0,
         "", not_compatible(pbx("v2.1.4.a"), "@")},
        {"a rest beyond 32 bits", binary_with(pbx("v2.1.4.99999999999")), "v2.1.4.5", UNASKED, 0,
         "", not_compatible(pbx("v2.1.4.99999999999"), "@")},
        {"a target with text before its v", binary_with(pbx("v2.1.4.6")), "PBX_v2.1.4.7", UNASKED,
         1, "", ""},
    };
    g_extract_only = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        ScanOutcome run = check_binary(&c.content, c.tag, c.reply, &path);
        std::string err = c.err;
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

TEST(ExchangeVersion, MissingFileFails)
{
    std::string path;
    ScanOutcome run = check_binary(nullptr, "v2.1.4.5", UNASKED, &path);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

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
    struct {
        const char *marker;
        const char *version;  // null: none
    } cases[] = {
        {"Private Branch Exchange VERSION: v2.1.4.7", "2.1.4.7"},
        {"Private Branch Exchange VERSION:v2.1.4.7 (build 3)", "2.1.4.7"},
        {"Private Branch Exchange VERSION:   V2.1", "2.1"},
        {"Private Branch Exchange VERSION: 2.1.4.7_HFX3_x built", "2.1.4.7_HFX3_x"},
        {"Private Branch Exchange VERSION: vv2.1", nullptr},
        {"Private Branch Exchange VERSION: version 2.1", nullptr},
        {"Private Branch Exchange VERSION: ", nullptr},
        {"x Private Branch Exchange VERSION: v2.1", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.marker);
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
    root.write(k_status_program,
               "#!/bin/sh\necho \"$@\" >> /status_calls\nprintf '" + status_output + "'\nexit " +
                   std::to_string(status) + "\n",
               0755);
}

const std::string k_running_message = "\nYou must stop pbx_exchange and then re-run this "
                                      "installer.\nTo stop PBX, run "
                                      "/opt/ORVApbx/bin/ovpbx_exchanged stop\n";
const std::string k_unknown_message =
    "Failed to check for a running pbx_exchange.\nCheck that pbx_exchange is not running\n";

}  // namespace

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
        {"stopped", "pbx_exchange is stopped\\n", 0, 0, ""},
        {"not running", "pbx_exchange is not running\\n", 3, 0, ""},
        {"no output", "", 0, 0, ""},
        {"running on the first line", "pbx_exchange is running\\n", 0, 1, k_running_message},
        {"running on a later line", "pid file found\\nchecking\\npbx_exchange is running (4711)\\n",
         0, 1, k_running_message},
        {"running without a line end", "pbx_exchange is running", 0, 1, k_running_message},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch root;
        exchange_host(root, c.output, c.status);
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
        EXPECT_EQ(root.read("/status_calls"), "status\n");
    }
}

TEST(ExchangeDaemon, StateCannotBeRead)
{
    REQUIRE_CHROOT();
    struct {
        const char *name;
        void (*prepare)(const Scratch &root);
    } cases[] = {
        {"control program missing",
         [](const Scratch &root) { unlink(root.at(k_status_program).c_str()); }},
        {"control program not executable",
         [](const Scratch &root) { chmod(root.at(k_status_program).c_str(), 0644); }},
        {"no shell", [](const Scratch &root) { unlink(root.at("/bin/sh").c_str()); }},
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
        EXPECT_EQ(
            run.err.substr(run.err.size() - std::min(run.err.size(), k_unknown_message.size())),
            k_unknown_message);
    }
}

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
