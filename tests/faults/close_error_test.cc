// A written file whose close fails (as a network file system reports a lost
// write only there) is a failed write: the installation rolls back and the
// product is as before.
#include <gtest/gtest.h>

#include <algorithm>

#include "fault_host.h"
#include "harness.h"
#include "product_host.h"

using namespace e2e;
using namespace faults;

TEST(IoErrors, FailedCloseOfAWrittenFileRollsBack)
{
    FAULTS_REQUIRE();
    const Args &args = k_install;
    ProductCase product = several_files();
    std::vector<Call> calls;
    {
        FakeHost host;
        lay_out(host, product);
        calls = installer_calls(host, args);
    }
    int tried = 0;
    for (const Call &call : calls) {
        bool written = product.originals.count(call.target) ||
                       std::find(product.created.begin(), product.created.end(), call.target) !=
                           product.created.end();
        // The last close of a destination is the one after its writing.
        if (call.name != "close" || !written ||
            std::any_of(calls.begin(), calls.end(), [&](const Call &later) {
                return later.name == "close" && later.target == call.target &&
                       later.ordinal > call.ordinal;
            }))
            continue;
        SCOPED_TRACE(call.target);
        FakeHost host;
        lay_out(host, product);
        RunResult run =
            run_injected(host, args, "close:error=EIO:when=" + std::to_string(call.ordinal));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("Error closing file " + call.target +
                               ": Input/output error\nThere was an error during HFX "
                               "installation!\nRolling back changes that were made.\n"),
                  std::string::npos)
            << run.err;
        EXPECT_TRUE(as_before(host, product));
        EXPECT_EQ(losses(host, product), std::vector<std::string>{});
        tried++;
    }
    EXPECT_EQ(tried, static_cast<int>(product.originals.size() + product.created.size()));
}
