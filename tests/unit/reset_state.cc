// Every unit test starts from the state a run starts from: all process-wide
// flags, locations and paths cleared and the session log forgotten, so that
// the binary passes whole, shuffled and repeated, not only one test a
// process.
#include <gtest/gtest.h>

#include "common/interrupt.h"
#include "console/display.h"
#include "state/state.h"
#include "transaction/journal.h"

namespace
{

class ResetBeforeEachTest : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &) override
    {
        reset_process_state();
        display_reset_for_tests();
        journal_reset_for_tests();
        guard_reset_for_tests();
    }
};

const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBeforeEachTest);
    return true;
}();

}  // namespace
