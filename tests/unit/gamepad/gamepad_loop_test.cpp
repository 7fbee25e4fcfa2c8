/*
 * Drives run_gamepad_loop with scripted pad readings and fake window actions, and compares the log
 * each case produces. A LoopCase gives a world for the actions, one PadSlots reading per cycle,
 * and the expected log; run_case runs exactly as many cycles as there are readings. Effects and
 * the per-cycle sleep share one log, so the log shows which cycle each action came in and the
 * order of actions within a cycle. PressEdges covers how presses are detected across cycles and
 * pads, PressConditions how window state decides the action, and the plain tests which window
 * queries are made and how a failed start ends the loop.
 */
#include <gtest/gtest.h>

#include "fake_gamepad.h"

namespace glimra::testing {
namespace {

// Every cycle ends with a 50 ms pause, recorded in place of sleeping.
const std::string kNap = "sleep 50ms";
// game-quillmar is FakeWorld's default active game.
const std::string kEscape = "escape game-quillmar";
const std::string kToggle = "toggle overlay";
const std::string kShowMain = "show main";

struct LoopCase {
    std::string name;
    FakeWorld world;
    std::vector<PadSlots> cycles;
    // The expected log: the cycle's actions, then its nap.
    std::vector<std::string> log;
};

// Lets gtest print a case by its name.
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

// Each case gets a fresh source, fresh actions and its own log.
std::vector<std::string> run_case(const LoopCase& c) {
    std::vector<std::string> log;
    ScriptedPadSource source(c.cycles);
    FakeActions actions(c.world, log);
    run_loop_for(source, actions, c.cycles.size(), log);
    return log;
}

class PressEdges : public ::testing::TestWithParam<LoopCase> {};

// A press acts only in the cycle where it first appears; for {Start},{Up},{Start} the log is
// escape, nap, nap, escape, nap. Buttons are combined over all slots, so START held on any pad
// stays one press until every pad releases it, and an empty or nullopt slot counts as released.
TEST_P(PressEdges, ActOnlyOnNewPresses) { EXPECT_EQ(run_case(GetParam()), GetParam().log); }

// The flagship game is active, focused and under no overlay: every START press reaches it.
INSTANTIATE_TEST_SUITE_P(
    Table, PressEdges,
    ::testing::Values(
        LoopCase{"held_start_acts_once_from_the_first_cycle", {}, {{kStart}, {kStart}, {kStart}},
                 {kEscape, kNap, kNap, kNap}},
        LoopCase{"released_start_acts_again", {}, {{kStart}, {kUp}, {kStart}}, {kEscape, kNap, kNap, kEscape, kNap}},
        LoopCase{"held_guide_acts_once", {}, {{kGuide}, {kGuide}, {kUp}}, {kToggle, kNap, kNap, kNap}},
        LoopCase{"start_held_on_one_pad_pressed_on_another", {}, {{kStart, kUp}, {kStart, kStart}, {kUp, kStart}},
                 {kEscape, kNap, kNap, kNap}},
        LoopCase{"counts_again_only_once_released_on_every_pad",
                 {},
                 {{kStart, kStart}, {kUp, kStart}, {kUp, kUp}, {kStart, kUp}},
                 {kEscape, kNap, kNap, kNap, kEscape, kNap}},
        LoopCase{"start_and_guide_together_escape_first", {}, {{kBoth}}, {kEscape, kToggle, kNap}},
        LoopCase{"guide_added_to_a_held_start", {}, {{kStart}, {kBoth}}, {kEscape, kNap, kToggle, kNap}},
        LoopCase{"disconnect_counts_as_release", {}, {{kGuide}, {}, {kGuide}}, {kToggle, kNap, kNap, kToggle, kNap}},
        LoopCase{"pad_leaving_while_another_holds", {}, {{kGuide, kGuide}, {std::nullopt, kGuide}},
                 {kToggle, kNap, kNap}},
        LoopCase{"pad_back_in_another_slot_still_holding", {}, {{kGuide}, {std::nullopt, kGuide}},
                 {kToggle, kNap, kNap}},
        LoopCase{"last_slot_counts", {}, {{std::nullopt, std::nullopt, std::nullopt, kStart}}, {kEscape, kNap}},
        LoopCase{"no_pads_no_actions", {}, {{}, {}}, {kNap, kNap}}),
    [](const auto& info) { return info.param.name; });

class PressConditions : public ::testing::TestWithParam<LoopCase> {};

// START escapes only with no overlay shown, the active label exactly game-quillmar and its focus
// query returning true. GUIDE toggles the overlay when a game is active or the overlay shows, and
// shows main when neither holds. A failed escape does not stop later cycles.
TEST_P(PressConditions, ActWhereTheWindowsAllow) { EXPECT_EQ(run_case(GetParam()), GetParam().log); }

INSTANTIATE_TEST_SUITE_P(
    Table, PressConditions,
    ::testing::Values(
        LoopCase{"start_under_the_overlay", {.overlay_visible = true}, {{kStart}}, {kNap}},
        LoopCase{"start_with_no_game", {.active_game = std::nullopt}, {{kStart}}, {kNap}},
        LoopCase{"start_with_another_game_active", {.active_game = "game-brisna"}, {{kStart}}, {kNap}},
        LoopCase{"start_label_must_match_exactly", {.active_game = "game-quillmar2"}, {{kStart}}, {kNap}},
        LoopCase{"start_while_flagship_lacks_focus", {.focused = false}, {{kStart}}, {kNap}},
        LoopCase{"start_when_focus_query_fails", {.focused = std::unexpected("the window is gone")}, {{kStart}},
                 {kNap}},
        LoopCase{"failed_escape_leaves_the_loop_going",
                 {.escape_result = std::unexpected("no web view")},
                 {{kStart}, {kGuide}},
                 {kEscape, kNap, kToggle, kNap}},
        LoopCase{"guide_over_a_game", {.active_game = "game-brisna"}, {{kGuide}}, {kToggle, kNap}},
        LoopCase{"guide_closes_a_shown_overlay", {.overlay_visible = true}, {{kGuide}}, {kToggle, kNap}},
        LoopCase{"guide_with_no_game_shows_library", {.active_game = std::nullopt}, {{kGuide}}, {kShowMain, kNap}},
        LoopCase{"both_with_no_game_only_show_library", {.active_game = std::nullopt}, {{kBoth}}, {kShowMain, kNap}},
        LoopCase{"both_under_the_overlay_only_toggle", {.overlay_visible = true}, {{kBoth}}, {kToggle, kNap}}),
    [](const auto& info) { return info.param.name; });

// START asks in this order: overlay, active game, then that game's focus.
TEST(GamepadLoop, StartAsksTheFlagshipWindowForFocus) {
    std::vector<std::string> log;
    ScriptedPadSource source({{kStart}});
    FakeActions actions({}, log);
    run_loop_for(source, actions, 1, log);
    EXPECT_EQ(actions.queries, (std::vector<std::string>{"overlay visible", "active game", "focused game-quillmar"}));
}

// Held buttons ask the windows nothing; only the cycles with a new press query.
TEST(GamepadLoop, WindowsAreAskedOnlyOnANewPress) {
    std::vector<std::string> log;
    ScriptedPadSource source({{kUp}, {kStart}, {kStart}, {kBoth}, {kBoth}, {kUp}});
    FakeActions actions({.overlay_visible = true}, log);
    run_loop_for(source, actions, 6, log);
    // One START (stopped by the overlay, before any focus query) and one GUIDE.
    EXPECT_EQ(actions.queries, (std::vector<std::string>{"overlay visible", "active game"}));
    // Each cycle polls once, even with no new press.
    EXPECT_EQ(source.polls, 6u);
}

TEST(GamepadLoop, MissingLibraryEndsBeforeTheFirstCycle) {
    std::vector<std::string> log;
    ScriptedPadSource source({{kBoth}}, std::unexpected("no pad library"));
    FakeActions actions({}, log);
    // No stop is ever requested: only the failed start can end this call.
    run_gamepad_loop(source, actions, [&](std::chrono::milliseconds) { log.push_back(kNap); });
    // The start is tried once; with it failed there is no poll, no sleep and no query.
    EXPECT_EQ(source.starts, 1u);
    EXPECT_EQ(source.polls, 0u);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(actions.queries.empty());
}

}  // namespace
}  // namespace glimra::testing
