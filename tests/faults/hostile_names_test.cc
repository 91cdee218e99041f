// Hostile names: product roots and file paths holding blanks, quotes, ";",
// "$( )", backticks, newlines and a leading "-", in every mode that runs a
// shell command (process lister, scripts, marker tools, unzip, the ".war"
// removal, package listings and their difference).  Only the intended
// commands run, and the files land where their table says.
#include <gtest/gtest.h>

#include "fault_host.h"
#include "harness.h"
#include "product_host.h"

using namespace e2e;
using namespace faults;

namespace
{

// Each one would leave /tmp/pwned or /pwned behind if the shell read it.
const char *const k_roots[] = {
    "/srv/a b",
    "/srv/it's",
    "/srv/say \"hi\"",
    "/srv/x;touch /tmp/pwned;y",
    "/srv/$(touch /tmp/pwned)",
    "/srv/`touch /tmp/pwned`",
    "/srv/new\nline",
    "/srv/-lead",
    "/srv/' \" ; $(touch /tmp/pwned) `touch /tmp/pwned` \n -x",
};

// Appended to each product root, so the blank, ";" and "$( )" of this directory come on top of
// whatever the root itself holds; add_product_at lays the old file here.
const char k_odd_dir[] = "/stashwell/lib/a b;$(touch /tmp/pwned)";
// The leading "-" reads as an option to any command that gets this name bare as an argument, and
// the quotes, backticks and "$( )" end up in the shell if it is not quoted.
const char k_odd_name[] = "-it's \"odd\" `touch pwned`;$(touch pwned).so";

// `text` as a TOML basic string.
std::string toml(const std::string &text)
{
    // Escapes only '"', '\\' and newline; other characters are copied as they are, and the hostile
    // texts here hold no other control characters. For example, say "hi" becomes "say \"hi\"" and
    // the newline of "/srv/new\nline" becomes the two characters \n.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return quoted + "\"";
}

// A [[file]] table for a script in the patch's "s/" folder; `dir` goes through toml() because it
// may be hostile, while `name` and `role` are plain and are quoted without escaping.
std::string script_table(const char *name, const char *dir, const char *role)
{
    return std::string("\n[[file]]\nsource = \"s/") + name + "\"\ndir = " + toml(dir) +
           "\nrole = \"" + role + "\"\n";
}

// Appends its tag and its arguments to /ran.log, so a test sees which scripts ran, in which order
// and with which options, e.g. "pre:-no_questions".
std::string logging_script(const char *tag)
{
    return std::string("#!/bin/sh\necho \"") + tag + ":$*\" >> /ran.log\n";
}

// A product patch with a hostile file and every script role but failure.
Patch odd_patch()
{
    // The scripts' directory is hostile too; add_product_at creates it under each root.
    const char *scripts = "/stashwell/scr ipts;`touch /tmp/pwned`";
    // The last argument is the script that logs "post", which /ran.log must show right after
    // "pre".
    Patch patch =
        product_patch("",
                      "\n[[file]]\nsource = \"p/odd\"\ndir = " + toml(k_odd_dir) +
                          "\nname = " + toml(k_odd_name) + "\n" +
                          script_table("preprocess_install_98765.sh", scripts, "preprocess") +
                          script_table("pre_proc_uninstall_98765.sh", scripts, "uninstall_pre") +
                          script_table("post_uninstall-98765.sh", scripts, "uninstall_post"),
                      logging_script("post"));
    // Installation writes this over the "old odd\n" that add_product_at lays out.
    patch.files["p/odd"] = "new odd\n";
    patch.files["s/preprocess_install_98765.sh"] = logging_script("pre");
    patch.files["s/pre_proc_uninstall_98765.sh"] = logging_script("upre");
    patch.files["s/post_uninstall-98765.sh"] = logging_script("upost");
    return patch;
}

// The product at `root`: a version file, a process lister, the old files and both script
// directories.
void add_product_at(FakeHost &host, const std::string &root)
{
    host.write(root + "/stashwell/bin/version", "Stashwell Server 8.1.0\n");
    // The lister logs each call with its arguments to /lister.log, so the test counts how often it
    // ran and checks that nothing else reached its command line.
    host.write(root + "/stashwell/bin/swps",
               "#!/bin/sh\necho \"lister:$*\" >> /lister.log\necho 'SW  processes'\n", 0755);
    host.write(root + "/stashwell/bin/catalogd", "old catalogd\n", 0755);
    host.write(root + "/stashwell/lib/libindex.so", "old index\n");
    host.write(root + k_odd_dir + "/" + k_odd_name, "old odd\n");
    host.mkdir(root + "/stashwell/scripts");
    host.mkdir(root + "/stashwell/scr ipts;`touch /tmp/pwned`");
}

// Shared by every test here: no trace of an injected command and no readable or stray file left
// behind.
void expect_no_injection(const FakeHost &host)
{
    EXPECT_FALSE(host.exists("/tmp/pwned"));
    EXPECT_FALSE(host.exists("/pwned"));
    EXPECT_EQ(exposed_or_stray(host), std::vector<std::string>{});
}

void expect_contents(const FakeHost &host, const std::string &root, const char *catalogd,
                     const char *odd)
{
    EXPECT_EQ(host.read(root + "/stashwell/bin/catalogd"), catalogd);
    EXPECT_EQ(host.read(root + k_odd_dir + "/" + k_odd_name), odd);
}

// Each root gets a fresh host and goes through a check, a listing, an installation and an
// uninstallation.
void install_and_uninstall_at(const std::string &root)
{
    SCOPED_TRACE("root " + root);
    FakeHost host;
    add_product_at(host, root);
    host.add_installer(build_installer(odd_patch()));
    // The history lives under the hostile root, next to the record at root + "/pack".
    RunOptions options = {.log_path = root + "/pack/pack.history"};
    const std::vector<std::string> base = {"-no_questions", "-swlpath", root};
    auto with = [&](const char *option) {
        std::vector<std::string> args = base;
        args.push_back(option);
        return args;
    };

    // The system check must pass before anything is changed.
    RunResult check = host.run(with("-system_check"), options);
    EXPECT_EQ(check.status, 0) << check.err;
    RunResult listing = host.run(with("-hfx_files"), options);
    // The hostile path must appear whole and on one line, the newline root included.
    EXPECT_NE(listing.out.find(root + k_odd_dir + "/" + k_odd_name + "\n"), std::string::npos);
    RunResult install = host.run(base, options);
    EXPECT_EQ(install.status, 0) << install.err;
    expect_contents(host, root, "new catalogd\n", "new odd\n");
    // The original is saved byte-exact in the patch store under its own hostile name.
    EXPECT_EQ(host.read(root + "/pack/HFX/Stashwell_8.1.0/PET4242_SET98765_HFX3_rerozU_x86/" +
                        k_odd_name),
              "old odd\n");
    EXPECT_EQ(host.read(root + "/pack/pack.summary"), k_record_line);

    RunResult removed = host.run(with("-uninstall"), options);
    EXPECT_EQ(removed.status, 0) << removed.err;
    expect_contents(host, root, "old catalogd\n", "old odd\n");
    // Each of the four scripts ran exactly once, in order, and got only "-no_questions"; a root
    // that a shell split would show up here as extra arguments or missing lines.
    EXPECT_EQ(host.read("/ran.log"), "pre:-no_questions\npost:-no_questions\n"
                                     "upre:-no_questions\nupost:-no_questions\n");
    // Three calls to the lister, each with "-a" alone.
    EXPECT_EQ(host.read("/lister.log"), "lister:-a\nlister:-a\nlister:-a\n");
    expect_no_injection(host);
}

const char k_war_dir[] = "/opt/TELVswvcPlugin/web apps;$(touch /tmp/pwned)";
const char k_war_name[] = "-it's \"x\" `touch pwned`.war";

Patch war_patch()
{
    Patch patch;
    // A plugin patch: the "swvcplugin" plugin matches the init script that the test expects to be
    // stopped and then started, as seen in /var/svc.log.
    patch.manifest = "[patch]\nproduct = \"SW\"\ntarget_version = \"SWVC_2.0\"\n"
                     "parent_ticket = 1\nservice_ticket = 2\nhfx = 3\nplatform = \"rerozU_x86\"\n"
                     "readme = \"Plug-in fix.\"\n"
                     "\n[[file]]\nsource = \"plugin.war\"\ndir = " +
                     toml(k_war_dir) + "\nname = " + toml(k_war_name) +
                     "\nplugin = \"swvcplugin\"\n";
    patch.files["plugin.war"] = "new archive\n";
    return patch;
}

// Holds "$( )", ";" and backticks; both files of spec_patch() go in it.
const char k_spec_dir[] = "/opt/dodav/spec $(touch /tmp/pwned);`touch /tmp/pwned`";

Patch spec_patch()
{
    Patch patch;
    // Two files in one hostile directory: install.sh, flagged as the package-spec script, and a
    // tool with the odd name whose marker is checked.
    patch.manifest = "[patch]\nproduct = \"SW\"\ntarget_version = \"DODAV_3.0\"\n"
                     "parent_ticket = 1\nservice_ticket = 2\nhfx = 3\nplatform = \"rerozU_x86\"\n"
                     "readme = \"Package fix.\"\n"
                     "\n[[file]]\nsource = \"install.sh\"\ndir = " +
                     toml(k_spec_dir) +
                     "\nplugin = \"INSTSPEC\"\nspec_install_sh = true\n"
                     "\n[[file]]\nsource = \"tool\"\ndir = " +
                     toml(k_spec_dir) + "\nname = " + toml(k_odd_name) + "\nplugin = \"DODAV\"\n";
    // The spec script leaves /var/spec-ran, which makes the fake rpm list one more package
    // afterwards.
    patch.files["install.sh"] = "#!/bin/sh\necho \"spec:$*\" >> /ran.log\ntouch /var/spec-ran\n";
    patch.files["tool"] = "new tool\n";
    return patch;
}

}  // namespace

TEST(HostileNames, ProductRootsAndPathsInEveryShellCommand)
{
    std::string why;
    if (!fault_tools(&why))
        GTEST_SKIP() << why;
    for (const char *root : k_roots)
        install_and_uninstall_at(root);
}

// unzip reads the archive's version and "rm -rf" removes exactly the
// unpacked directory, not a sibling named like the first word of its path.
TEST(HostileNames, PluginArchiveAndItsUnpackedDirectory)
{
    std::string why;
    if (!fault_tools(&why))
        GTEST_SKIP() << why;
    FakeHost host;
    std::string war = std::string(k_war_dir) + "/" + k_war_name;
    // The unpacked directory is the archive's path without ".war".
    std::string unpacked = war.substr(0, war.rfind('.'));
    host.write("/opt/TELVswvcPlugin/version.txt",
               "VERSION Telvarin Stashwell Plugin for vCenter 2.0\n");
    host.write(war, "old archive\n");
    host.write(unpacked + "/index.html", "unpacked");
    // Both siblings are named like the first word of the unpacked path, one by the text before the
    // blank in its name and one by the text before the blank in its directory; an unquoted "rm
    // -rf" would hit them.
    host.write(std::string(k_war_dir) + "/-it's/keep", "sibling");
    host.write("/opt/TELVswvcPlugin/web/keep", "sibling");
    host.write("/etc/init.d/swvcplugin", "#!/bin/sh\necho \"service $1\" >> /var/svc.log\n", 0755);
    host.mkdir("/var/TELVswvcPlugin");
    host.add_installer(build_installer(war_patch()));
    // The log path sits under /var/TELVswvcPlugin, which is created just above.
    RunResult install = host.run({"-no_questions"}, {.log_path = "/var/TELVswvcPlugin/pack/"
                                                                 "pack.history"});
    EXPECT_EQ(install.status, 0) << install.err;
    EXPECT_EQ(host.read(war), "new archive\n");
    // The unpacked directory goes once the archive is replaced, and the two siblings stay.
    EXPECT_FALSE(host.exists(unpacked));
    EXPECT_TRUE(host.exists(std::string(k_war_dir) + "/-it's/keep"));
    EXPECT_TRUE(host.exists("/opt/TELVswvcPlugin/web/keep"));
    EXPECT_EQ(host.read("/var/svc.log"), "service stop\nservice start\n");
    expect_no_injection(host);
}

// The marker tool reads the hostile file; the package-spec script runs from
// its hostile directory between two package listings and their difference.
TEST(HostileNames, MarkerToolsScriptsAndPackageListings)
{
    std::string why;
    if (!fault_tools(&why))
        GTEST_SKIP() << why;
    FakeHost host;
    host.write("/etc/dodav-release", "dodav-release = 3.0\n");
    const std::string tool = std::string(k_spec_dir) + "/" + k_odd_name;
    host.mkdir("/inst/patch/appliance/backup/scripts");
    // The fake rpm always prints pkg-base and adds pkg-new once the spec script has run, so the
    // two listings differ by exactly pkg-new.
    host.write("/bin/rpm",
               "#!/bin/sh\necho pkg-base\n[ -e /var/spec-ran ] && echo pkg-new\nexit 0\n", 0755);
    host.add_installer(build_installer(spec_patch()));
    RunOptions options = {.log_path = "/inst/patch/appliance/backup/pack/pack.history"};
    // A marker without its version shows that the tool read this very file.
    host.write(tool, "old tool\n@(#) DODAV 3.0\n");
    // A marker without "_" before its version fails the check with status 1, and the error must
    // name the tool's full hostile path.
    RunResult check = host.run({"-force", "-appliance", "-system_check"}, options);
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.err.find("Critical error while processing static string of file: " + tool),
              std::string::npos)
        << check.err;
    // With the marker corrected, the same file now lets the run go on.
    host.write(tool, "old tool\n@(#) DODAV_3.0\n");
    RunResult run = host.run({"-force", "-appliance"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(host.read(tool), "new tool\n");
    // The spec script ran once and got only "-force".
    EXPECT_EQ(host.read("/ran.log"), "spec:-force\n");
    const std::string store =
        "/inst/patch/appliance/backup/pack/HFX/DODAV_3.0/PET1_SET2_HFX3_rerozU_x86";
    // The listing taken after the script ran holds both packages.
    EXPECT_EQ(host.read(store + "/post-RPM-List.out"), "pkg-base\npkg-new\n");
    // The difference holds pkg-new as an added line.
    EXPECT_NE(host.read(store + "/diff-RPM-List.out").find("+pkg-new"), std::string::npos);
    expect_no_injection(host);
}
