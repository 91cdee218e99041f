// Two installers started together on one product, many times over: the
// product lock lets one change the product while the other refuses with the
// lock message (or runs after it), no record line and no original is lost,
// and every later uninstallation restores the true originals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "fault_host.h"
#include "harness.h"
#include "product_host.h"

using namespace e2e;
using namespace faults;

namespace
{

const char k_extra[] = "/usr/zelvo/stashwell/lib/libextra.so";
const char k_line_b[] = "HFX_Stashwell_8.1.0_PET4242_SET98765_HFX4\n";
const char k_lock_message[] = "\nAnother installer run is changing this product: "
                              "/usr/zelvo/pack/HFX/hfxinstaller.lock is locked by ";

// A second patch of the same product: another HFX number, another file.
Patch patch_b()
{
    Patch patch;
    patch.manifest =
        "[patch]\nproduct = \"SW\"\ntarget_version = \"Stashwell_8.1.0\"\n"
        "parent_ticket = 4242\nservice_ticket = 98765\nhfx = 4\n"
        "platform = \"rerozU_x86\"\nreadme = \"Second patch.\"\n"
        "disclaimer = \"\\nDISCLAIMER:\\n-----------\\nThis %s patch is provided as is.\\n\"\n"
        "\n[[file]]\nsource = \"p/libextra.so\"\ndir = \"/stashwell/lib\"\n";
    patch.files = {{"p/libextra.so", "new extra\n"}};
    return patch;
}

struct Started {
    pid_t pid;
    std::string err_path;
};

// Starts `installer` (a path inside the host) without waiting.
Started start(const FakeHost &host, const std::string &installer, const Args &args,
              const std::string &tag)
{
    Started run = {-1, host.root() + "." + tag + ".err"};
    pid_t pid = fork();
    if (pid == 0) {
        int out = open("/dev/null", O_WRONLY);
        int err = open(run.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<std::string> words = {"/usr/sbin/chroot", host.root(), installer};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    run.pid = pid;
    return run;
}

// Waits for the run; its status and standard error.
std::pair<int, std::string> finish(const Started &run)
{
    int status = 0;
    waitpid(run.pid, &status, 0);
    std::string text = read_file(run.err_path);
    unlink(run.err_path.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

bool refused_by_lock(const std::pair<int, std::string> &result)
{
    return result.first == 1 && result.second.find(k_lock_message) != std::string::npos;
}

int rounds()
{
    return long_form() ? 100 : 12;
}

}  // namespace

TEST(Concurrency, SamePatchTwiceAtOnce)
{
    FAULTS_REQUIRE();
    ProductCase product = several_files();
    int locked_out = 0;
    for (int round = 0; round < rounds(); round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        FakeHost host;
        lay_out(host, product);
        Started a = start(host, "/hfxinstaller", k_install, "a");
        Started b = start(host, "/hfxinstaller", k_install, "b");
        auto ra = finish(a), rb = finish(b);
        // One installs; the other is locked out or, coming later, finds the
        // patch in place and refuses to overwrite it with itself.
        EXPECT_EQ((ra.first == 0) + (rb.first == 0), 1) << ra.second << "\n---\n" << rb.second;
        locked_out += refused_by_lock(ra) || refused_by_lock(rb);
        EXPECT_EQ(host.read(k_record), product.new_record);
        EXPECT_EQ(losses(host, product), std::vector<std::string>{});
        RunResult removed = host.run(k_uninstall);
        EXPECT_EQ(removed.status, 0) << removed.err;
        EXPECT_TRUE(as_before(host, product));
    }
    std::cout << "[faults] " << locked_out << " of " << rounds() << " rounds locked one run out\n";
}

TEST(Concurrency, TwoPatchesAtOnce)
{
    FAULTS_REQUIRE();
    ProductCase product = several_files();
    std::string installer_b = build_installer(patch_b());
    int locked_out = 0;
    for (int round = 0; round < rounds(); round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        FakeHost host;
        lay_out(host, product);
        host.write(k_extra, "old extra\n", 0644);
        ASSERT_EQ(system(("cp " + installer_b + " " + host.host_path("/hfxinstaller_b")).c_str()),
                  0);
        Started a = start(host, "/hfxinstaller", k_install, "a");
        Started b = start(host, "/hfxinstaller_b", k_install, "b");
        auto ra = finish(a), rb = finish(b);
        for (const auto &r : {ra, rb})
            EXPECT_TRUE(r.first == 0 || refused_by_lock(r)) << r.second;
        // A run that was locked out succeeds once run again.
        if (ra.first != 0) {
            EXPECT_EQ(host.run(k_install).status, 0);
        }
        if (rb.first != 0) {
            Started again = start(host, "/hfxinstaller_b", k_install, "again");
            EXPECT_EQ(finish(again).first, 0);
        }
        locked_out += ra.first != 0 || rb.first != 0;
        std::string record = host.read(k_record);
        EXPECT_NE(record.find(k_record_line), std::string::npos) << record;
        EXPECT_NE(record.find(k_line_b), std::string::npos) << record;
        EXPECT_EQ(host.read(k_extra), "new extra\n");
        EXPECT_EQ(host.run(k_uninstall).status, 0);
        Started undo_b = start(host, "/hfxinstaller_b", k_uninstall, "undo");
        EXPECT_EQ(finish(undo_b).first, 0);
        EXPECT_TRUE(as_before(host, product));
        EXPECT_EQ(host.read(k_extra), "old extra\n");
    }
    std::cout << "[faults] " << locked_out << " of " << rounds() << " rounds locked one run out\n";
}
