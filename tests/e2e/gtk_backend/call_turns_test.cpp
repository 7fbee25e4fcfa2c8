// The order in which the windows' waiting calls are served.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "call_turns.h"

namespace {

using shell::gtk::CallTurns;

// Records the names of calls as they run. Each call captures this, so a Served must outlive the
// turns it feeds.
struct Served {
    std::vector<std::string> order;
    CallTurns::Call call(const std::string& name) {
        return [this, name] { order.push_back(name); };
    }
};

TEST(CallTurns, AWindowWithManyCallsWaitingLetsAnotherWindowsCallThroughInTheFirstRound) {
    int wakes = 0;
    // The wake callback counts how often the idle loop is woken.
    CallTurns turns([&] { ++wakes; });
    Served served;
    const auto flood = turns.new_window();
    const auto library = turns.new_window();
    for (int i = 0; i < 1000; ++i) turns.push(flood, served.call("flood " + std::to_string(i)));
    turns.push(library, served.call("library"));
    EXPECT_EQ(wakes, 1) << "a wake only when the first call comes";

    // A round runs at most one call per window, and serve_round returns true while calls are still
    // waiting.
    EXPECT_TRUE(turns.serve_round());
    EXPECT_EQ(served.order, (std::vector<std::string>{"flood 0", "library"}));
    while (turns.serve_round()) {
    }
    ASSERT_EQ(served.order.size(), 1001u);
    // library was served second, so flood 0 sits at index 0 and every other flood i sits at index
    // i+1.
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(served.order[i == 0 ? 0 : i + 1], "flood " + std::to_string(i));
    EXPECT_TRUE(turns.empty());
    turns.push(library, served.call("again"));
    EXPECT_EQ(wakes, 2) << "idle again, so the next call wakes the loop";
}

TEST(CallTurns, ACallThatCallsAgainWaitsForTheNextRound) {
    CallTurns turns([] {});
    Served served;
    const auto game = turns.new_window();
    const auto other = turns.new_window();
    // This call pushes onto its own window during the round. The new call waits for the next
    // round, where it runs before other 2.
    turns.push(game, [&] {
        served.order.push_back("game 1");
        turns.push(game, served.call("game 2"));
    });
    turns.push(other, served.call("other 1"));
    turns.push(other, served.call("other 2"));
    EXPECT_TRUE(turns.serve_round());
    EXPECT_EQ(served.order, (std::vector<std::string>{"game 1", "other 1"}));
    // Returns false because nothing is left waiting after this round.
    EXPECT_FALSE(turns.serve_round());
    EXPECT_EQ(served.order, (std::vector<std::string>{"game 1", "other 1", "game 2", "other 2"}));
}

TEST(CallTurns, AForgottenWindowsCallsAreDroppedUnrunEvenFromWithinARound) {
    CallTurns turns([] {});
    Served served;
    const auto closing = turns.new_window();
    const auto gone = turns.new_window();
    const auto staying = turns.new_window();
    // held is captured only by gone's call, so its use count shows whether that closure was
    // destroyed.
    auto held = std::make_shared<int>(0);
    turns.push(closing, [&] {
        served.order.push_back("closing");
        turns.forget(gone);
    });
    turns.push(gone, [&, held] { served.order.push_back("gone"); });
    turns.push(staying, served.call("staying"));
    // One count is held itself and the other is the copy inside the waiting call.
    EXPECT_EQ(held.use_count(), 2);
    EXPECT_FALSE(turns.serve_round());
    EXPECT_EQ(served.order, (std::vector<std::string>{"closing", "staying"}));
    EXPECT_EQ(held.use_count(), 1) << "the dropped call is released";
    turns.forget(gone);  // twice, and a window without calls: nothing happens
    turns.forget(turns.new_window());
    EXPECT_TRUE(turns.empty());
}

}  // namespace
