// SIGINT, SIGTERM and SIGHUP at each write of an installation: while the
// product is being changed they roll it back (status 1, every destination as
// before, no journal); before that they end the run untouched, after it the
// installation stands.  A closed standard output never stops an
// installation, and the session log keeps the whole transcript.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <map>

#include "fault_host.h"
#include "harness.h"
#include "product_host.h"

using namespace e2e;
using namespace faults;

namespace
{

// A write that is part of changing the product: to a destination, a saved
// copy or the journal, but not the journal's last note, which says the
// installation is complete.
bool changes_the_product(const ProductCase &product, const Call &call,
                         const std::vector<Call> &calls)
{
    int last_note = 0;
    for (const Call &c : calls)
        if (c.name == "write" && c.target == k_journal)
            last_note = c.ordinal;
    if (call.target == k_journal && call.ordinal == last_note)
        return false;
    return product.originals.count(call.target) || call.target.rfind(k_backup_dir, 0) == 0 ||
           std::find(product.created.begin(), product.created.end(), call.target) !=
               product.created.end();
}

bool installed(const FakeHost &host, const ProductCase &product)
{
    for (const auto &[path, content] : product.originals) {
        std::string source = "p/" + path.substr(path.rfind('/') + 1);
        if (host.read(path) != product.patch.files.at(source))
            return false;
    }
    return host.read(k_record) == product.new_record;
}

// One signal at one write; returns how the run ended.
std::string signal_at(int signo, const Call &call, const std::vector<Call> &calls,
                      const ProductCase &product)
{
    std::string name = signo == SIGINT ? "SIGINT" : signo == SIGTERM ? "SIGTERM" : "SIGHUP";
    SCOPED_TRACE(name + " at write " + std::to_string(call.ordinal) + " on " + call.target);
    FakeHost host;
    lay_out(host, product);
    RunResult run = run_injected(host, k_install,
                                 "write:when=" + std::to_string(call.ordinal) + ":signal=" + name);
    EXPECT_EQ(losses(host, product), std::vector<std::string>{});
    if (changes_the_product(product, call, calls)) {
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("Received " + name), std::string::npos) << run.err;
    }
    if (run.status == 1) {
        EXPECT_TRUE(as_before(host, product));
        EXPECT_FALSE(host.exists(k_journal));
        EXPECT_EQ(exposed_or_stray(host), std::vector<std::string>{});
        return "rolled back";
    }
    EXPECT_EQ(run.status, 128 + signo) << run.err;
    if (as_before(host, product)) {
        EXPECT_FALSE(host.exists(k_journal));
        return "ended before any change";
    }
    EXPECT_TRUE(installed(host, product)) << "neither as before nor installed";
    return "ended after the installation";
}

}  // namespace

TEST(Signals, EachWriteOfAnInstallation)
{
    FAULTS_REQUIRE();
    ProductCase product = several_files();
    FakeHost counting;
    lay_out(counting, product);
    std::vector<Call> calls = installer_calls(counting, k_install);
    std::map<std::string, int> tally;
    for (int signo : {SIGTERM, SIGINT, SIGHUP})
        for (int n : points_of(calls, "write", 6)) {
            const Call &call = *std::find_if(calls.begin(), calls.end(), [&](const Call &c) {
                return c.name == "write" && c.ordinal == n;
            });
            tally[signal_at(signo, call, calls, product)]++;
        }
    for (const auto &[outcome, count] : tally)
        std::cout << "[faults] " << count << " x " << outcome << "\n";
    EXPECT_GT(tally["rolled back"], 0);
}

namespace
{

// Sixty files replacing originals, without scripts.
ProductCase sixty_files()
{
    ProductCase product;
    std::string manifest =
        "[patch]\nproduct = \"SW\"\ntarget_version = \"Stashwell_8.1.0\"\n"
        "parent_ticket = 4242\nservice_ticket = 98765\nhfx = 3\n"
        "platform = \"rerozU_x86\"\nreadme = \"Sixty files.\"\n"
        "disclaimer = \"\\nDISCLAIMER:\\n-----------\\nThis %s patch is provided as is.\\n\"\n";
    for (int i = 0; i < 60; i++) {
        std::string name = "tool" + std::to_string(i);
        manifest += "\n[[file]]\nsource = \"p/" + name + "\"\ndir = \"/stashwell/bin\"\n";
        product.patch.files["p/" + name] = "new " + name + "\n";
        product.originals["/usr/zelvo/stashwell/bin/" + name] = "old " + name + "\n";
    }
    product.patch.manifest = manifest;
    product.old_record = "";
    product.new_record = k_record_line;
    return product;
}

}  // namespace

TEST(Signals, ClosedStandardOutputNeverStopsAnInstallation)
{
    FAULTS_REQUIRE();
    ProductCase product = sixty_files();
    FakeHost host;
    lay_out(host, product);
    RunOptions piped;
    piped.wrapper = {"/bin/bash", "-c", "set -o pipefail; \"$@\" | head -c1", "pipe"};
    RunResult run = host.run(k_install, piped);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "\n");
    EXPECT_TRUE(installed(host, product));
    EXPECT_NE(run.log.find("\nInstallation complete.\n\n"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("/usr/zelvo/stashwell/bin/tool59\n"), std::string::npos);
}

// A signal while originals are saved removes only this run's copies: an
// older saved copy in the backup directory may be the only original of an
// earlier installation.
TEST(Signals, AnOlderSavedCopySurvivesASignalDuringTheBackup)
{
    FAULTS_REQUIRE();
    ProductCase product = several_files();
    const std::string older = std::string(k_backup_dir) + "/agent.conf";
    const std::string first_copy = std::string(k_backup_dir) + "/catalogd";
    FakeHost counting;
    lay_out(counting, product);
    counting.mkdir(k_backup_dir, 0700);
    counting.write(older, "the only original\n", 0600);
    int n = first_call_on(installer_calls(counting, k_install), "write", first_copy);
    ASSERT_GT(n, 0);
    FakeHost host;
    lay_out(host, product);
    host.mkdir(k_backup_dir, 0700);
    host.write(older, "the only original\n", 0600);
    RunResult run =
        run_injected(host, k_install, "write:when=" + std::to_string(n) + ":signal=SIGTERM");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("\nReceived SIGTERM while saving the originals; nothing was written.\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(host.read(older), "the only original\n");
    EXPECT_FALSE(host.exists(first_copy));
    EXPECT_FALSE(host.exists(k_journal));
    EXPECT_TRUE(as_before(host, product));
}

namespace
{

// One signal at one call of an uninstallation; returns how it ended.
std::string signal_during_uninstall(int signo, const Call &call, const ProductCase &product)
{
    std::string name = signo == SIGINT ? "SIGINT" : signo == SIGTERM ? "SIGTERM" : "SIGHUP";
    SCOPED_TRACE(name + " at " + call.name + " " + std::to_string(call.ordinal) + " on " +
                 call.target);
    FakeHost host;
    lay_out(host, product);
    EXPECT_EQ(host.run(k_install).status, 0);
    RunResult run = run_injected(
        host, k_uninstall, call.name + ":when=" + std::to_string(call.ordinal) + ":signal=" + name);
    EXPECT_EQ(losses(host, product), std::vector<std::string>{});
    EXPECT_EQ(exposed_or_stray(host), std::vector<std::string>{});
    if (run.status == 128 + signo) {  // before the uninstallation began
        EXPECT_TRUE(installed(host, product));
        return "ended before the uninstallation";
    }
    // Otherwise the run ends as runs end: its status, its log's end time.
    EXPECT_NE(run.log.find("End time: "), std::string::npos);
    if (run.status == 1) {
        EXPECT_NE(run.err.find("Received " + name +
                               ": the uninstallation stopped before "
                               "anything changed.\n"),
                  std::string::npos)
            << run.err;
        EXPECT_TRUE(installed(host, product));
        return "stopped by its checks";
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(as_before(host, product));
    EXPECT_FALSE(host.exists(k_journal));
    const std::string end = "\nUninstallation complete.\n\n";
    EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), end.size())), end);
    // Nothing is left to uninstall.
    RunResult again = host.run(k_uninstall);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(host.read(k_record), product.old_record);
    return run.err.find("it was finished first") != std::string::npos ? "finished first"
                                                                      : "ended after it";
}

}  // namespace

// SIGINT, SIGTERM and SIGHUP at calls across an uninstallation: before it
// begins they end the run untouched; during its checks it stops with status
// 1, untouched; once files are restored it goes to its end and the run ends
// with its status, its output whole and its log's end time.
TEST(Signals, DuringAnUninstallationTheWorkFinishesFirst)
{
    FAULTS_REQUIRE();
    ProductCase product = several_files();
    FakeHost counting;
    lay_out(counting, product);
    ASSERT_EQ(counting.run(k_install).status, 0);
    std::vector<Call> calls = installer_calls(counting, k_uninstall);
    std::map<std::string, int> tally;
    int rounds = 0;
    for (int signo : {SIGTERM, SIGINT, SIGHUP})
        for (const char *name : {"write", "fsync", "openat", "unlink"})
            for (int n : points_of(calls, name, 10)) {
                const Call &call = *std::find_if(calls.begin(), calls.end(), [&](const Call &c) {
                    return c.name == name && c.ordinal == n;
                });
                tally[signal_during_uninstall(signo, call, product)]++;
                rounds++;
            }
    for (const auto &[outcome, count] : tally)
        std::cout << "[faults] " << count << " x " << outcome << "\n";
    EXPECT_GE(rounds, 100);
    EXPECT_GT(tally["finished first"], 0);
}

// A post-install script that writes to a console gone away (a pipe into
// `head`) does not fail: its output goes through the installer, which logs
// it all.
TEST(Signals, ClosedStandardOutputNeverStopsAScript)
{
    FAULTS_REQUIRE();
    ProductCase product = several_files();
    FakeHost host;
    lay_out(host, product);
    RunOptions piped;
    piped.wrapper = {"/bin/bash", "-c", "set -o pipefail; \"$@\" | head -c1", "pipe"};
    RunResult run = host.run(k_install, piped);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(installed(host, product));
    EXPECT_NE(run.log.find("post-install ran:-force -no_questions\n"), std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find("\npost-process complete.\n"), std::string::npos);
    EXPECT_FALSE(host.exists("/usr/zelvo/stashwell/scripts/install-98765.sh"));
}
