// Kills at every write, rename, fsync, unlink and close (and at random system
// calls) of an installation, a rollback and an uninstallation: no original is
// ever lost, the record is always whole, and re-running the installer and
// uninstalling either gives the product back or refuses with a message.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <random>

#include "fault_host.h"
#include "harness.h"
#include "product_host.h"

using namespace e2e;
using namespace faults;

namespace
{

using Args = std::vector<std::string>;

const Args k_install = {"-force", "-no_questions"};
const Args k_uninstall = {"-force", "-no_questions", "-uninstall"};

struct Scenario {
    const char *name;
    bool post_fails;         // the post-install script fails: the install rolls back
    bool installed_first;    // the patch is installed before the faulty run
    Args args;               // the run that is killed
    std::vector<Args> road;  // the runs that must get the product back
};

const Scenario k_scenarios[] = {
    {"installation", false, false, k_install, {k_install, k_uninstall}},
    {"rollback and record removal", true, false, k_install, {k_install, k_uninstall}},
    {"uninstallation and record removal", false, true, k_uninstall, {k_uninstall}},
};

const char *const k_kill_calls[] = {"write", "rename", "fsync", "unlink", "close"};

void prepare(FakeHost &host, const Scenario &scenario, const ProductCase &product)
{
    lay_out(host, product);
    if (scenario.installed_first) {
        ASSERT_EQ(host.run(k_install).status, 0);
    }
}

// The first line of a refusal, or "" when the run said nothing on stderr.
std::string first_line(const std::string &err)
{
    size_t start = err.find_first_not_of('\n');
    if (start == std::string::npos)
        return "";
    return err.substr(start, err.find('\n', start) - start);
}

void expect_nothing_lost(const FakeHost &host, const ProductCase &product, const char *when)
{
    for (const auto &loss : losses(host, product))
        ADD_FAILURE() << when << ": " << loss;
    for (const auto &leak : exposed_or_stray(host))
        if (leak.find("stray") == std::string::npos)
            ADD_FAILURE() << when << ": " << leak;
}

// Kills the scenario's run where `inject` says, checks the invariants, walks
// the road back and says how it ended: "restored", or what stopped it.
std::string kill_and_recover(const Scenario &scenario, const std::string &inject)
{
    SCOPED_TRACE(std::string(scenario.name) + ", killed at " + inject);
    ProductCase product = several_files(scenario.post_fails);
    FakeHost host;
    prepare(host, scenario, product);
    RunResult killed = run_injected(host, scenario.args, inject + ":signal=SIGKILL");
    std::string how = killed.status == 128 + 9 ? "" : "(not reached) ";
    expect_nothing_lost(host, product, "after the kill");
    std::string refusal;
    for (const Args &args : scenario.road) {
        RunResult again = host.run(args);
        expect_nothing_lost(host, product, "on the road back");
        if (again.status != 0 || !again.err.empty())
            refusal = first_line(again.err);
        if (again.status != 0) {
            EXPECT_NE(refusal, "") << "a refusal without a message, status " << again.status;
        }
    }
    for (const auto &leak : exposed_or_stray(host))
        if (as_before(host, product))
            ADD_FAILURE() << "after the road back: " << leak;
    if (as_before(host, product))
        return how + "restored";
    EXPECT_NE(refusal, "") << "the product is not as before, and no run said why";
    return how + "left: " + refusal;
}

void report(const char *title, const std::map<std::string, int> &tally)
{
    std::cout << "[faults] " << title << "\n";
    for (const auto &[outcome, count] : tally)
        std::cout << "[faults]   " << count << " x " << outcome << "\n";
}

void kill_at_every_point(const Scenario &scenario)
{
    ProductCase product = several_files(scenario.post_fails);
    FakeHost counting;
    prepare(counting, scenario, product);
    std::vector<Call> calls = installer_calls(counting, scenario.args);
    std::map<std::string, int> tally;
    for (const char *name : k_kill_calls) {
        std::vector<int> points = points_of(calls, name, 5);
        for (int n : points)
            tally[std::string(name) + ": " +
                  kill_and_recover(scenario, std::string(name) + ":when=" + std::to_string(n))]++;
    }
    report(scenario.name, tally);
}

void kill_at_random_calls(const Scenario &scenario, unsigned seed)
{
    ProductCase product = several_files(scenario.post_fails);
    FakeHost counting;
    prepare(counting, scenario, product);
    std::vector<Call> calls = installer_calls(counting, scenario.args);
    ASSERT_FALSE(calls.empty());
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> pick(0, calls.size() - 1);
    std::map<std::string, int> tally;
    for (int k = long_form() ? 100 : 6; k > 0; k--) {
        const Call &call = calls[pick(random)];
        tally[kill_and_recover(scenario, call.name + ":when=" + std::to_string(call.ordinal))]++;
    }
    report((std::string(scenario.name) + ", random calls").c_str(), tally);
}

#define FAULTS_REQUIRE()                                                                           \
    do {                                                                                           \
        std::string why_;                                                                          \
        if (!fault_tools(&why_))                                                                   \
            GTEST_SKIP() << why_;                                                                  \
    } while (0)

}  // namespace

TEST(KillPoints, Installation)
{
    FAULTS_REQUIRE();
    kill_at_every_point(k_scenarios[0]);
}

TEST(KillPoints, RollbackAfterFailedPostInstallScript)
{
    FAULTS_REQUIRE();
    kill_at_every_point(k_scenarios[1]);
}

TEST(KillPoints, Uninstallation)
{
    FAULTS_REQUIRE();
    kill_at_every_point(k_scenarios[2]);
}

TEST(KillPoints, RandomSystemCalls)
{
    FAULTS_REQUIRE();
    unsigned seed = 20261213;
    for (const Scenario &scenario : k_scenarios)
        kill_at_random_calls(scenario, seed++);
}
