// Waiting calls are counted per frame, and a call refused for want of budget spends none.
#include <gtest/gtest.h>

#include "call_budget.h"
#include "shell/call_limits.h"

namespace shell::webext {
namespace {

constexpr CallBudget::FrameId kAd = 7, kGame = 1;

// How many takes in a row the frame gets before the first refusal (at most `up_to`).
std::size_t takes_until_refused(CallBudget& budget, CallBudget::FrameId frame, std::size_t up_to = 1000) {
    std::size_t taken = 0;
    while (taken < up_to && budget.take(frame)) ++taken;
    return taken;
}

TEST(CallBudget, AFrameWithAllItsCallsWaitingLeavesTheOtherFramesTheirWholeBudget) {
    CallBudget budget(kMaxCallsWaiting);
    EXPECT_EQ(takes_until_refused(budget, kAd), kMaxCallsWaiting);
    EXPECT_FALSE(budget.take(kAd));
    EXPECT_EQ(takes_until_refused(budget, kGame), kMaxCallsWaiting);
    EXPECT_EQ(budget.waiting(kAd), kMaxCallsWaiting);
    EXPECT_EQ(budget.waiting(kGame), kMaxCallsWaiting);
}

TEST(CallBudget, RefusedCallsSpendNothingAndAnsweredOnesComeBack) {
    CallBudget budget(kMaxCallsWaiting);
    ASSERT_EQ(takes_until_refused(budget, kAd), kMaxCallsWaiting);
    for (int i = 0; i < 500; ++i) EXPECT_FALSE(budget.take(kAd));
    EXPECT_EQ(budget.waiting(kAd), kMaxCallsWaiting);

    budget.give_back(kAd);
    EXPECT_EQ(takes_until_refused(budget, kAd), 1u) << "one answer frees exactly one call";
    for (std::size_t i = 0; i < kMaxCallsWaiting; ++i) budget.give_back(kAd);
    EXPECT_EQ(budget.waiting(kAd), 0u);
    EXPECT_EQ(takes_until_refused(budget, kAd), kMaxCallsWaiting) << "the whole budget is back";
}

TEST(CallBudget, AnAnswerForAFrameWithNothingWaitingChangesNothing) {
    CallBudget budget(3);
    budget.give_back(kGame);
    budget.give_back(kGame);
    EXPECT_EQ(budget.waiting(kGame), 0u);
    EXPECT_EQ(takes_until_refused(budget, kGame), 3u);
    // An answer of one frame never frees another's.
    budget.give_back(kAd);
    EXPECT_FALSE(budget.take(kGame));
}

}  // namespace
}  // namespace shell::webext
