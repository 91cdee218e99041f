// The example manifest of docs/manifest.md, taken from the page itself,
// builds an installer that installs and uninstalls on the product it names.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "harness.h"

using namespace e2e;

namespace
{

// The first ```toml block after the "## Example" heading of the page.
std::string documented_example()
{
    std::string page = read_file(std::string(HFX_DOCS_DIR) + "/manifest.md");
    size_t section = page.find("\n## Example\n");
    size_t start = page.find("```toml\n", section);
    size_t end = page.find("\n```", start);
    if (section == std::string::npos || start == std::string::npos || end == std::string::npos)
        return "";
    start += 8;
    return page.substr(start, end + 1 - start);
}

const char k_root[] = "/usr/zelvo";
const char k_catalogd[] = "/usr/zelvo/stashwell/bin/catalogd";
const char k_libindex[] = "/usr/zelvo/stashwell/lib/libindex.so";
const char k_record[] = "/usr/zelvo/pack/pack.summary";

// The payload the example names, and a post-install script that leaves a trace.
Patch example_patch()
{
    return {documented_example(),
            {{"README.notes", "Stop the catalog daemon before installing.\n"},
             {"payload/bin/catalogd", "catalogd, fixed\n"},
             {"payload/lib/libindex.so", "index library, fixed\n"},
             {"payload/scripts/install-88001.sh",
              "#!/bin/sh\necho \"post-install:$*\" > /usr/zelvo/post-install.ran\n"}}};
}

// Product 8.1.0 as the example expects it: the original catalogd is the
// file whose cksum the example accepts (1135160682).
void add_documented_product(FakeHost &host)
{
    host.write("/usr/zelvo/stashwell/bin/version", "Stashwell Server 8.1.0\n");
    host.write("/usr/zelvo/stashwell/bin/swps",
               "#!/bin/sh\necho 'SW  processes'\necho '------------'\nexit 0\n", 0755);
    host.write(k_catalogd, "catalogd original\n", 0755);
    host.write(k_libindex, "index library original\n");
    host.mkdir("/usr/zelvo/stashwell/scripts");
}

}  // namespace

TEST(DocumentedExample, BuildsInstallsAndUninstalls)
{
    ASSERT_NE(documented_example().find("[patch]"), std::string::npos)
        << "no ```toml block under \"## Example\" in docs/manifest.md";
    E2E_REQUIRE_HOSTS();
    if (delta_builds())
        GTEST_SKIP() << "the example's product holds other originals than the product host's";
    FakeHost host;
    add_documented_product(host);
    host.add_installer(build_installer(example_patch()));

    RunResult check = host.run({"-system_check", "-swlpath", k_root});
    EXPECT_EQ(check.status, 0) << check.err;

    RunResult installed = host.run({"-force", "-no_questions"});
    ASSERT_EQ(installed.status, 0) << installed.err;
    EXPECT_EQ(installed.err, "");
    EXPECT_EQ(host.read(k_catalogd), "catalogd, fixed\n");
    EXPECT_EQ(host.read(k_libindex), "index library, fixed\n");
    EXPECT_EQ(host.read("/usr/zelvo/post-install.ran"), "post-install:-force -no_questions\n");
    EXPECT_FALSE(host.exists("/usr/zelvo/stashwell/scripts/install-88001.sh"));
    EXPECT_EQ(host.read(k_record), "HFX_Stashwell_8.1.0_PET51234_SET88001_HFX7\n");

    RunResult removed = host.run({"-uninstall", "-force", "-no_questions"});
    ASSERT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(host.read(k_catalogd), "catalogd original\n");
    EXPECT_EQ(host.read(k_libindex), "index library original\n");
    EXPECT_EQ(host.read(k_record), "");
}
