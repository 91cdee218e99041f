// Extract-only mode: every file and a README below a directory, verified.
#include <gtest/gtest.h>

#include <cstdio>

#include "harness.h"
#include "patches.h"

using namespace e2e;

namespace
{

// Printed first on stdout by the runs here that do not use -force; a forced run prints only the
// listing, and a refused run prints only this banner.
const char k_banner[] = "\nThis program performs an extraction of files related to\nPET4242, "
                        "SET98765, HFX3 on platform rerozU_x86.\n";

std::string extracted_listing(const std::string &at)
{
    // Exact stdout of a successful extraction into `at`: a count line, one line per file with the
    // README last, then a closing line. `at` appears exactly as the run reports it, so for the
    // relative location "ex" the lines read "ex/stashwell/bin/abc".
    return "Extracting 4 file(s) to '" + at +
           "'\n"
           "Extracting: " +
           at +
           "/stashwell/bin/abc\n"
           "Extracting: " +
           at +
           "/stashwell/lib/digits\n"
           "Extracting: " +
           at +
           "/stashwell/scripts/install-98765.sh\n"
           "Extracting: " +
           at +
           "/README\n"
           "Finished extracting files at '" +
           at + "'\n";
}

// The system's own cksum of a file inside the host.
std::string system_cksum(const FakeHost &host, const std::string &path)
{
    // cksum reads the file on stdin and so prints "<crc> <size>" with no file name; the path is
    // first mapped out of the host because popen runs on the test machine.
    std::string command = "cksum < '" + host.host_path(path) + "'";
    FILE *pipe = popen(command.c_str(), "r");
    // Starting empty means a failed popen, or a read with no output, yields an empty string, which
    // matches none of the expected sums.
    char line[128] = "";
    if (pipe) {
        if (!fgets(line, sizeof line, pipe))
            line[0] = '\0';
        pclose(pipe);
    }
    std::string text = line;
    // Keeps the first word only: "1219131554 3" becomes "1219131554".
    return text.substr(0, text.find(' '));
}

void expect_demo_tree(const FakeHost &host, const std::string &at)
{
    // The tree lists every entry sorted by path as type, octal mode, size (0 for directories) and
    // path. Extracted directories are expected to be 0700 and files 0600, while `at` keeps the
    // 0755 the test gave it. The README size comes from the fixture, so this picture follows that
    // file.
    EXPECT_EQ(host.tree(at), "d 0755 0 " + at +
                                 "\n"
                                 "f 0600 " +
                                 std::to_string(expected("readme_file_form.txt").size()) + " " +
                                 at +
                                 "/README\n"
                                 "d 0700 0 " +
                                 at +
                                 "/stashwell\n"
                                 "d 0700 0 " +
                                 at +
                                 "/stashwell/bin\n"
                                 "f 0600 3 " +
                                 at +
                                 "/stashwell/bin/abc\n"
                                 "d 0700 0 " +
                                 at +
                                 "/stashwell/lib\n"
                                 "f 0600 9 " +
                                 at +
                                 "/stashwell/lib/digits\n"
                                 "d 0700 0 " +
                                 at +
                                 "/stashwell/scripts\n"
                                 "f 0600 17 " +
                                 at + "/stashwell/scripts/install-98765.sh\n");
    EXPECT_EQ(host.read(at + "/stashwell/bin/abc"), "abc");
    EXPECT_EQ(host.read(at + "/stashwell/lib/digits"), "123456789");
    EXPECT_EQ(host.read(at + "/stashwell/scripts/install-98765.sh"), k_script);
    EXPECT_EQ(host.read(at + "/README"), expected("readme_file_form.txt"));
    // These sums come from the system tool rather than from anything the installer reports, so
    // they check the extracted bytes independently.
    EXPECT_EQ(system_cksum(host, at + "/stashwell/bin/abc"), "1219131554");
    EXPECT_EQ(system_cksum(host, at + "/stashwell/lib/digits"), "930766865");
}

}  // namespace

TEST(ExtractOnly, IntoTheCurrentOrAGivenDirectory)
{
    E2E_REQUIRE_HOSTS();
    // Each case gives the arguments, the working directory inside the host, and the location as
    // the output names it. The files always land in /ex, since "ex" from "/" and "/ex/" both
    // resolve there.
    struct {
        std::vector<std::string> args;
        std::string cwd;
        std::string at;
    } cases[] = {
        {{"-extractonly"}, "/ex", "/ex"},
        {{"-extractonly", "/ex"}, "/", "/ex"},
        {{"-extractonly", "/ex/"}, "/", "/ex"},  // one trailing "/" is dropped
        {{"-extractonly", "ex"}, "/", "ex"},     // a relative directory stays relative
        {{"-extractonly", "-create"}, "/ex", "/ex"},
    };
    for (const auto &c : cases) {
        // In the first and last cases the last argument is the flag itself, so the trace reads
        // "-extractonly in /ex" or "-create in /ex".
        SCOPED_TRACE(c.args.back() + " in " + c.cwd);
        // Each case needs a fresh host, because a second extraction into the same directory fails
        // at its first file.
        FakeHost host;
        add_demo_installer(host);
        // Created beforehand because, without -force, a missing location is refused.
        host.mkdir("/ex");
        RunResult run = host.run(c.args, {.cwd = c.cwd});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, k_banner + extracted_listing(c.at));
        // Always checked at "/ex", however the case spelled the location.
        expect_demo_tree(host, "/ex");
        // Extract-only mode never logs and never makes a "pack" directory.
        EXPECT_FALSE(host.exists("/usr/zelvo/pack"));
        EXPECT_FALSE(host.exists("/ex/pack"));
    }
}

TEST(ExtractOnly, MissingDirectoryNeedsForce)
{
    E2E_REQUIRE_HOSTS();
    FakeHost host;
    add_demo_installer(host);
    // Without -force the banner is printed, the missing location is refused with status 1, and
    // nothing is created, not even the parent /new.
    RunResult refused = host.run({"-extractonly", "/new/dir"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, k_banner);
    EXPECT_EQ(refused.err, "Extract failed, extract location /new/dir does not exist\n");
    EXPECT_FALSE(host.exists("/new"));

    // With force no banner, no check, and the directories are made.
    RunResult forced = host.run({"-extractonly", "/new/dir", "-force"});
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(forced.err, "");
    EXPECT_EQ(forced.out, extracted_listing("/new/dir"));
    EXPECT_EQ(host.read("/new/dir/stashwell/lib/digits"), "123456789");
    // The directories made for the location get 0700, like the extracted ones.
    EXPECT_EQ(host.mode("/new/dir"), 0700);
}

TEST(ExtractOnly, LocationMustBeADirectory)
{
    E2E_REQUIRE_HOSTS();
    FakeHost host;
    add_demo_installer(host);
    host.write("/plain", "x");
    // A plain file as the location is refused with a message of its own, different from the
    // missing-location one.
    RunResult run = host.run({"-extractonly", "/plain"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Extract failed, extract location must be a directory\n");
}

// Nothing is ever overwritten, with force neither.
TEST(ExtractOnly, TwiceIntoTheSameDirectoryFailsAtTheFirstFile)
{
    E2E_REQUIRE_HOSTS();
    FakeHost host;
    add_demo_installer(host);
    host.mkdir("/ex");
    // The first extraction must succeed before abc is replaced by "kept", which both later runs
    // must leave alone.
    ASSERT_EQ(host.run({"-extractonly", "/ex"}).status, 0);
    host.write("/ex/stashwell/bin/abc", "kept");
    // Both runs fail the same way, including the one with -force placed first, and the message
    // names the first file of the listing.
    for (auto args : {std::vector<std::string>{"-extractonly", "/ex"},
                      std::vector<std::string>{"-force", "-extractonly", "/ex"}}) {
        RunResult again = host.run(args);
        EXPECT_EQ(again.status, 1);
        EXPECT_EQ(again.err, "Extract failed for /ex/stashwell/bin/abc\n File already exists.\n"
                             "Extraction never overwrites, -force included: extract into an "
                             "empty directory, or remove the earlier extraction first.\n");
        EXPECT_EQ(host.read("/ex/stashwell/bin/abc"), "kept");
    }
}

TEST(ExtractOnly, ExistingReadmeIsKept)
{
    E2E_REQUIRE_HOSTS();
    FakeHost host;
    add_demo_installer(host);
    // Writing the README also creates /ex, so the location exists without -force.
    host.write("/ex/README", "mine\n");
    RunResult run = host.run({"-extractonly", "/ex"});
    EXPECT_EQ(run.status, 0);
    // This is only a warning on stderr: the status stays 0 and every other file is still
    // extracted.
    EXPECT_EQ(run.err, "Cannot extract readme, readme already exists in extract location\n");
    EXPECT_EQ(host.read("/ex/README"), "mine\n");
    EXPECT_EQ(host.read("/ex/stashwell/bin/abc"), "abc");
}

TEST(ExtractOnly, SilentIsRefusedButTheRunGoesOn)
{
    E2E_REQUIRE_HOSTS();
    FakeHost host;
    add_demo_installer(host);
    host.mkdir("/ex");
    // The refusal is only a message on stderr; the status, stdout and extracted files are the same
    // as without -silent.
    RunResult run = host.run({"-silent", "-extractonly", "/ex"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "-silent not supported with -extractonly\n");
    EXPECT_EQ(run.out, k_banner + extracted_listing("/ex"));
    EXPECT_FALSE(host.exists("/usr/zelvo/pack"));
}

// A directory the user may not write into: the first file fails and the run
// says so.
TEST(ExtractOnly, UnwritableDirectoryFails)
{
    E2E_REQUIRE_HOSTS();
    FakeHost host;
    add_demo_installer(host);
    host.mkdir("/ex", 0555);
    // Runs as 65534, the "nobody" entry of the host's /etc/passwd, so the 0555 directory does not
    // let it write.
    RunResult run = host.run({"-extractonly", "/ex"}, {.uid = 65534, .gid = 65534});
    EXPECT_EQ(run.status, 1);
    // The error names /ex/stashwell/bin, the directory of the first file, and the tree check below
    // shows that not even /ex/stashwell was left behind.
    EXPECT_EQ(run.err, "Error creating directory /ex/stashwell/bin\n");
    EXPECT_EQ(host.tree("/ex"), "d 0555 0 /ex\n");
}
