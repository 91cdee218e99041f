// Kills at every write, rename, fsync, syncfs, unlink and close (and at
// random system calls) of an installation, a rollback, an uninstallation and
// of the recovery of each: no original is ever lost, the record is always
// whole, and one plain re-run of the killed command ends exactly as a clean
// run of it would: same status, same product tree byte for byte, same
// record and backup directory, no journal left.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <random>
#include <vector>

#include "fault_host.h"
#include "harness.h"
#include "product_host.h"

using namespace e2e;
using namespace faults;

namespace
{

// An earlier run killed at its first write on `target`, so that the run
// under test starts with a recovery.
struct Interruption {
    Args args;
    const char *target;
};

struct Scenario {
    const char *name;
    const char *test_name;       // the scenario's part of the test's name
    int status;                  // of a clean run of `args`
    bool post_fails;             // the post-install script fails: the install rolls back
    bool installed_first;        // the patch is installed before anything else
    const Interruption *before;  // an interrupted run precedes the one under test
    Args args;                   // the run that is killed, then run once more
    bool deltas = false;         // the replaced files are stored as deltas
};

// Test names show the scenario, not its bytes (which hold pointers).
void PrintTo(const Scenario &scenario, std::ostream *out)
{
    *out << scenario.name;
}

const Interruption k_install_cut = {k_install, k_store};
const Interruption k_uninstall_cut = {k_uninstall, k_store};

const Scenario k_scenarios[] = {
    {"installation", "Installation", 0, false, false, nullptr, k_install},
    {"rollback and record removal", "RollbackAfterFailedPostInstallScript", 1, true, false, nullptr,
     k_install},
    {"uninstallation and record removal", "Uninstallation", 0, false, true, nullptr, k_uninstall},
    {"recovery of an installation", "RecoveryOfAnInstallation", 0, false, false, &k_install_cut,
     k_install},
    {"recovery of an uninstallation", "RecoveryOfAnUninstallation", 0, false, true,
     &k_uninstall_cut, k_uninstall},
    // Rebuilt from the saved originals: a kill must never leave a file made
    // from one that is half written.
    {"installation from deltas", "InstallationFromDeltas", 0, false, false, nullptr, k_install,
     true},
    {"rollback of an installation from deltas", "RollbackFromDeltas", 1, true, false, nullptr,
     k_install, true},
};

const char *const k_kill_calls[] = {"write",  "rename", "renameat", "fsync",
                                    "syncfs", "unlink", "unlinkat", "close"};

void prepare(FakeHost &host, const Scenario &scenario, const ProductCase &product)
{
    lay_out(host, product);
    if (scenario.installed_first) {
        ASSERT_EQ(host.run(k_install).status, 0);
    }
    if (!scenario.before)
        return;
    ASSERT_EQ(kill_at_first_write(host, product, scenario.installed_first, scenario.before->args,
                                  scenario.before->target),
              128 + 9);
    ASSERT_TRUE(host.exists(k_journal));
}

// How a clean run of the scenario's command ends.
struct Outcome {
    int status;
    std::map<std::string, std::string> tree;
};

Outcome clean_outcome(const Scenario &scenario, const ProductCase &product)
{
    FakeHost host;
    prepare(host, scenario, product);
    int status = host.run(scenario.args).status;
    // Recovered runs are held to this outcome, so it must be the right one.
    EXPECT_EQ(status, scenario.status) << scenario.name << ", clean run";
    return {status, product_snapshot(host)};
}

void expect_nothing_lost(const FakeHost &host, const ProductCase &product, const char *when)
{
    for (const auto &loss : losses(host, product))
        ADD_FAILURE() << when << ": " << loss;
    for (const auto &leak : exposed_or_stray(host))
        if (leak.find("stray") == std::string::npos)
            ADD_FAILURE() << when << ": " << leak;
}

// Kills the scenario's run where `inject` says, checks that nothing is lost,
// runs the command once more and compares with the clean outcome.  Says how
// it went: "recovered", or "not reached" when the kill point never came.
std::string kill_and_rerun(const Scenario &scenario, const Outcome &clean,
                           const std::string &inject)
{
    SCOPED_TRACE(std::string(scenario.name) + ", killed at " + inject);
    ProductCase product = several_files(scenario.post_fails, scenario.deltas);
    FakeHost host;
    prepare(host, scenario, product);
    RunResult killed = run_injected(host, scenario.args, inject + ":signal=SIGKILL");
    expect_nothing_lost(host, product, "after the kill");
    RunResult again = host.run(scenario.args);
    EXPECT_EQ(again.status, clean.status) << again.out << again.err;
    EXPECT_EQ(snapshot_difference(clean.tree, product_snapshot(host)), "");
    EXPECT_FALSE(host.exists(k_journal));
    EXPECT_EQ(exposed_or_stray(host), std::vector<std::string>{});
    return killed.status == 128 + 9 ? "recovered" : "not reached";
}

void report(const char *title, const std::map<std::string, int> &tally)
{
    std::cout << "[faults] " << title << "\n";
    for (const auto &[outcome, count] : tally)
        std::cout << "[faults]   " << count << " x " << outcome << "\n";
}

std::vector<Call> calls_of(const Scenario &scenario, const ProductCase &product)
{
    FakeHost counting;
    prepare(counting, scenario, product);
    return installer_calls(counting, scenario.args);
}

void kill_at_every_point(const Scenario &scenario)
{
    ProductCase product = several_files(scenario.post_fails, scenario.deltas);
    Outcome clean = clean_outcome(scenario, product);
    std::vector<Call> calls = calls_of(scenario, product);
    ASSERT_FALSE(calls.empty());
    std::map<std::string, int> tally;
    int recovered = 0;
    for (const char *name : k_kill_calls)
        for (int n : points_of(calls, name, 5)) {
            std::string how =
                kill_and_rerun(scenario, clean, std::string(name) + ":when=" + std::to_string(n));
            recovered += how == "recovered";
            tally[std::string(name) + ": " + how]++;
        }
    report(scenario.name, tally);
    EXPECT_GT(recovered, 0) << "no kill point was reached";
}

void kill_at_random_calls(const Scenario &scenario, unsigned seed)
{
    ProductCase product = several_files(scenario.post_fails, scenario.deltas);
    Outcome clean = clean_outcome(scenario, product);
    std::vector<Call> calls = calls_of(scenario, product);
    // Only calls that every run makes: how often the main thread waits for
    // a helper (futex) or hands back pages (madvise) depends on how the
    // start-up checks fell between threads, and a kill point a run never
    // reaches proves nothing.
    std::erase_if(calls,
                  [](const Call &call) { return call.name == "futex" || call.name == "madvise"; });
    ASSERT_FALSE(calls.empty());
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> pick(0, calls.size() - 1);
    std::map<std::string, int> tally;
    for (int k = long_form() ? 60 : 4; k > 0; k--) {
        const Call &call = calls[pick(random)];
        tally[kill_and_rerun(scenario, clean,
                             call.name + ":when=" + std::to_string(call.ordinal))]++;
    }
    report((std::string(scenario.name) + ", random calls").c_str(), tally);
    EXPECT_GT(tally["recovered"], 0) << "no kill point was reached";
}

std::string scenario_test_name(const ::testing::TestParamInfo<Scenario> &param)
{
    return param.param.test_name;
}

}  // namespace

// Every kill point of each scenario, one test each.
class EveryKillPoint : public ::testing::TestWithParam<Scenario>
{
};

TEST_P(EveryKillPoint, LosesNothingAndTheNextRunRecovers)
{
    FAULTS_REQUIRE();
    kill_at_every_point(GetParam());
}

INSTANTIATE_TEST_SUITE_P(, EveryKillPoint, ::testing::ValuesIn(k_scenarios), scenario_test_name);

TEST(KillPoints, RandomSystemCalls)
{
    FAULTS_REQUIRE();
    unsigned seed = 20261213;
    for (const Scenario &scenario : k_scenarios)
        kill_at_random_calls(scenario, seed++);
}
