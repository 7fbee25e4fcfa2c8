/*
 * Tests how window events drive the host: when closing a window ends the loop, and what closing or
 * focusing a game window does to the Rooms and ActiveGame state. The loop runs on loop_; a true
 * result from app_->post shows it is still running, while loop_.join() with exit_code_ 0 shows it
 * ended cleanly.
 */
#include <gtest/gtest.h>

#include "host_fixture.h"
#include "state/shared_state.h"

namespace glimra {
namespace {

using testing::HostFixture;

// Only the label matters to the rules under test, so every extra window gets the same external
// content.
shell::WindowSpec plain(const std::string& label) {
    return {.label = label, .content = shell::WindowContent::external("https://example.com/")};
}

// Closing `closed` with `others` open: does the host end?
struct ExitCase {
    const char* name;  // the case's name in the test list
    std::vector<std::string> others;
    std::string closed;
    bool exits;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitRule : public HostFixture, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitRule, EndsOnlyWhenNoMainOrGameWindowIsLeft) {
    const auto& c = GetParam();
    start();
    // start() already built main, so another window is built here only when main is not the one to
    // close.
    if (c.closed != "main") {
        ASSERT_TRUE(app_->build_window(plain(c.closed)));
    }
    for (const auto& label : c.others)
        if (label != "main") ASSERT_TRUE(app_->build_window(plain(label)));
    bool keep_main = std::find(c.others.begin(), c.others.end(), "main") != c.others.end();
    if (!keep_main && c.closed != "main") {
        backend_->user_close("main");  // a game window among the rest keeps the host
        settle();
        // post fails once the loop has ended, so a true result means closing main did not end the
        // host.
        ASSERT_TRUE(app_->post([] {})) << "host ended too early";
    }
    backend_->user_close(c.closed);
    // An exiting case waits for the loop thread itself; a staying case only settles and checks
    // that posting still works.
    if (c.exits) {
        loop_.join();
        EXPECT_EQ(exit_code_, 0);
    } else {
        settle();
        EXPECT_TRUE(app_->post([] {})) << "host ended";
    }
}

// The cases fix the label rules: any label starting with game-, even game- alone, keeps the host;
// gamex, Main and main2 count as neither game nor main, and overlay, remix and lastfm never keep
// the host on their own.
INSTANTIATE_TEST_SUITE_P(
    Labels, ExitRule,
    ::testing::Values(ExitCase{"main_alone", {}, "main", true},
                      ExitCase{"main_with_overlay_remix_and_lastfm", {"overlay", "remix", "lastfm"}, "main", true},
                      ExitCase{"main_with_a_game", {"game-tamsk"}, "main", false},
                      ExitCase{"main_with_a_bare_game_label", {"game-"}, "main", false},
                      ExitCase{"main_with_gamex", {"gamex"}, "main", true},
                      ExitCase{"main_with_labels_like_main", {"Main", "main2"}, "main", true},
                      ExitCase{"game_with_main", {"main"}, "game-tamsk", false},
                      ExitCase{"game_with_another_game", {"game-kelvo"}, "game-tamsk", false},
                      ExitCase{"overlay_with_main", {"main"}, "overlay", false},
                      ExitCase{"remix_with_main", {"main"}, "remix", false},
                      ExitCase{"lastfm_with_main", {"main"}, "lastfm", false}),
    [](const auto& info) { return std::string(info.param.name); });

// After main and overlay close, game-tamsk alone keeps the host running; closing it ends the loop
// with code 0.
TEST_F(HostFixture, OverlayDestructionNeverEndsTheHost) {
    start();
    ASSERT_TRUE(app_->build_window(plain("overlay")));
    ASSERT_TRUE(app_->build_window(plain("game-tamsk")));
    backend_->user_close("main");
    backend_->user_close("overlay");
    settle();
    EXPECT_TRUE(app_->post([] {}));
    backend_->user_close("game-tamsk");
    loop_.join();
    EXPECT_EQ(exit_code_, 0);
}

// Room codes are keyed by the label without its game- prefix: closing game-vorniset drops only the
// vorniset entry and leaves the overlay hidden.
TEST_F(HostFixture, ClosedGameWindowLosesItsRoomAndHidesTheOverlay) {
    start();
    ASSERT_TRUE(app_->build_window(plain("game-vorniset")));
    ASSERT_TRUE(app_->build_window(plain("game-brawnix")));
    ASSERT_TRUE(app_->build_window(plain("overlay")));
    {
        auto& rooms = app_->state<Rooms>();
        // Written under the same mutex the close handling reads, before the close event arrives.
        std::lock_guard lock(rooms.mutex);
        rooms.codes = {{"vorniset", "ROOM1"}, {"brawnix", "ROOM2"}};
    }
    backend_->user_close("game-vorniset");
    settle();
    {
        auto& rooms = app_->state<Rooms>();
        std::lock_guard lock(rooms.mutex);
        EXPECT_EQ(rooms.codes, (std::map<std::string, std::string>{{"brawnix", "ROOM2"}}));
    }
    EXPECT_FALSE(window_state("overlay")->visible);
}

// Building game-tamsk makes it the active game; afterwards losing focus, focusing any non-game
// label including gamex, and even closing the window all leave the label unchanged.
TEST_F(HostFixture, FocusedGameWindowBecomesTheActiveGame) {
    start();
    ASSERT_TRUE(app_->build_window(plain("game-tamsk")));
    settle();
    auto active = [&] {
        auto& state = app_->state<ActiveGame>();
        std::lock_guard lock(state.mutex);
        return state.label;
    };
    EXPECT_EQ(active(), "game-tamsk");
    backend_->focus_change("game-tamsk", false);
    EXPECT_EQ(active(), "game-tamsk");
    for (auto label : {"main", "overlay", "remix", "lastfm", "gamex"}) {
        // main exists since start(), so only the missing windows are built before each is focused.
        if (!window_state(label)) ASSERT_TRUE(app_->build_window(plain(label)));
        backend_->focus_change(label, true);
    }
    EXPECT_EQ(active(), "game-tamsk");
    backend_->user_close("game-tamsk");
    settle();
    EXPECT_EQ(active(), "game-tamsk");
}

}  // namespace
}  // namespace glimra
