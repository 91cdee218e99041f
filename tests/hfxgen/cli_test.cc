// The command line of hfxgen: its version, usage errors (status 2 and a
// hint; the wording of most is CLI11's), and output targets that must never
// be replaced.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "hfxgen_test_support.h"

namespace
{

using hfxgen_test::file_table;
using hfxgen_test::patch_table;

// One bad command line; it is run in an empty scratch directory.
struct UsageCase {
    std::vector<std::string> args;
    std::string message;  // the first line, after "hfxgen: error: "
    std::string hint;     // the command whose --help the second line names
};

const UsageCase kUsage[] = {
    {{}, "A subcommand is required", "hfxgen"},
    {{"chek", "m.toml"}, R"(unknown subcommand "chek"; did you mean "check"?)", "hfxgen"},
    {{"biuld", "m.toml"}, R"(unknown subcommand "biuld"; did you mean "build"?)", "hfxgen"},
    {{"generat"}, R"(unknown subcommand "generat"; did you mean "generate"?)", "hfxgen"},
    {{"check", "m.toml", "--bogus"},
     "The following argument was not expected: --bogus",
     "hfxgen check"},
    {{"check"}, "manifest is required", "hfxgen check"},
    {{"build", "m.toml"}, "--output is required", "hfxgen build"},
    {{"generate", "m.toml", "-o"}, "--output: 1 required TEXT missing", "hfxgen generate"},
    {{"build", "m.toml", "-o", "x", "-j", "many"},
     "Could not convert: --jobs = many",
     "hfxgen build"},
};

TEST(Usage, ErrorsExitWithStatus2AndAOneLineHint)
{
    hfxgen_test::Scratch scratch;
    for (const UsageCase &c : kUsage) {
        hfxgen_test::Run result = hfxgen_test::hfxgen(c.args, scratch.path());
        // Failures are labelled with the first argument, or "(none)" for an empty command line.
        std::string shown = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(result.status, 2) << shown;
        // The whole of standard error is checked: two lines. For {"check"} they are: hfxgen:
        // error: manifest is required, then Run "hfxgen check --help" for usage.
        EXPECT_EQ(result.err,
                  "hfxgen: error: " + c.message + "\nRun \"" + c.hint + " --help\" for usage.\n")
            << shown;
        EXPECT_EQ(result.out, "") << shown;
    }
}

TEST(Usage, VersionIsShownOnStandardOutput)
{
    hfxgen_test::Scratch scratch;
    hfxgen_test::Run result = hfxgen_test::hfxgen({"--version"}, scratch.path());
    EXPECT_EQ(result.status, 0);
    // HFXGEN_VERSION_TEXT is the macro this test is compiled with, so the binary and the test must
    // be built with the same setting.
    EXPECT_EQ(result.out, std::string("hfxgen ") + HFXGEN_VERSION_TEXT + "\n");
    EXPECT_EQ(result.err, "");
}

TEST(Usage, HelpListsTheSubcommands)
{
    hfxgen_test::Scratch scratch;
    hfxgen_test::Run result = hfxgen_test::hfxgen({"--help"}, scratch.path());
    EXPECT_EQ(result.status, 0);
    // Each subcommand must start a line indented by two spaces, which "\n  " plus its name finds.
    for (const char *sub : {"check", "generate", "build"})
        EXPECT_NE(result.out.find(std::string("\n  ") + sub), std::string::npos) << sub;
}

// A target that exists and is not a regular file: made by `make` in `dir`.
struct TargetCase {
    std::string label;
    // A plain function pointer: the captureless lambdas in kTargets convert to it.
    void (*make)(const std::filesystem::path &target);
};

const TargetCase kTargets[] = {
    {"FIFO", [](const std::filesystem::path &t) { ASSERT_EQ(mkfifo(t.c_str(), 0600), 0); }},
    {"directory", [](const std::filesystem::path &t) { std::filesystem::create_directory(t); }},
    {"symbolic link",
     [](const std::filesystem::path &t) { std::filesystem::create_symlink("elsewhere", t); }},
};

class OutputTarget : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        hfxgen_test::write_file(scratch / "payload/a.bin", "payload");
        hfxgen_test::write_file(scratch / "m.toml", patch_table() + file_table("payload/a.bin"));
    }

    // Runs hfxgen with `args` against each kind of target at "target" and
    // expects a refusal that leaves it as it was.
    void expect_refused(const std::vector<std::string> &args)
    {
        for (const TargetCase &c : kTargets) {
            std::filesystem::path target = scratch / "target";
            // All three kinds use one name, so the kind from the previous pass is removed first;
            // remove_all also removes a directory.
            std::filesystem::remove_all(target);
            c.make(target);
            // The snapshot is taken after the target exists, so any difference afterwards is
            // hfxgen's doing.
            std::vector<std::string> before = hfxgen_test::listing(scratch.path());
            // symlink_status looks at the name itself, not at what a link points to, so the
            // dangling link to "elsewhere" is still seen as a symbolic link.
            auto kind = std::filesystem::symlink_status(target).type();
            hfxgen_test::Run result = hfxgen_test::hfxgen(args, scratch.path());
            // A refusal ends with status 1, the general failure status, not the usage status 2.
            EXPECT_EQ(result.status, 1) << c.label;
            EXPECT_EQ(result.err, "hfxgen: error: refusing to replace \"target\": it exists "
                                  "and is not a regular file\n")
                << c.label;
            // The kind of the name is compared before and after the run, so replacing a FIFO,
            // directory or link with a regular file fails the test.
            EXPECT_EQ(std::filesystem::symlink_status(target).type(), kind) << c.label;
            EXPECT_EQ(hfxgen_test::listing(scratch.path()), before) << c.label;
        }
    }

    hfxgen_test::Scratch scratch;
};

TEST_F(OutputTarget, BuildRefusesAnInstallerTargetThatIsNoRegularFile)
{
    expect_refused({"build", "m.toml", "-o", "target"});
}

TEST_F(OutputTarget, BuildRefusesADepfileThatIsNoRegularFile)
{
    expect_refused({"build", "m.toml", "-o", "installer", "--depfile", "target"});
}

TEST_F(OutputTarget, GenerateRefusesADepfileThatIsNoRegularFile)
{
    expect_refused({"generate", "m.toml", "-o", "out", "--depfile", "target"});
}

TEST_F(OutputTarget, ADepfileIsReplacedByRenameAndNoTemporaryFileStays)
{
    hfxgen_test::write_file(scratch / "deps.d", "old\n");
    // A second name for the same file: had deps.d been rewritten in place, other-name would show
    // the new text.
    std::filesystem::create_hard_link(scratch / "deps.d", scratch / "other-name");
    hfxgen_test::Run result = hfxgen_test::hfxgen(
        {"generate", "m.toml", "-o", "out", "--depfile", "deps.d"}, scratch.path());
    ASSERT_EQ(result.status, 0) << result.err;
    // A rename gives the name a new file: the old one, still linked, is untouched.
    EXPECT_EQ(hfxgen_test::read_file(scratch / "other-name"), "old\n");
    // rfind from position 0 can only match at the start, so this checks that the new depfile
    // begins with the output name and a colon.
    EXPECT_EQ(hfxgen_test::read_file(scratch / "deps.d").rfind("out:", 0), 0u);
    // No name left in the directory may contain "hfxgen-"; any such entry left behind fails the
    // test.
    for (const std::string &name : hfxgen_test::listing(scratch.path()))
        EXPECT_EQ(name.find("hfxgen-"), std::string::npos) << name;
}

}  // namespace
