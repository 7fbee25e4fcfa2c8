#include <gtest/gtest.h>

#include "host_fixture.h"
#include "state/shared_state.h"

namespace glimra {
namespace {

using testing::HostFixture;

shell::WindowSpec plain(const std::string& label) {
    return {.label = label, .content = shell::WindowContent::external("https://example.com/")};
}

// Closing `closed` with `others` open: does the host end?
struct ExitCase {
    std::vector<std::string> others;
    std::string closed;
    bool exits;
};

class ExitRule : public HostFixture, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitRule, EndsOnlyWhenNoMainOrGameWindowIsLeft) {
    const auto& c = GetParam();
    start();
    if (c.closed != "main") {
        ASSERT_TRUE(app_->build_window(plain(c.closed)));
    }
    for (const auto& label : c.others)
        if (label != "main") ASSERT_TRUE(app_->build_window(plain(label)));
    bool keep_main = std::find(c.others.begin(), c.others.end(), "main") != c.others.end();
    if (!keep_main && c.closed != "main") {
        backend_->user_close("main");  // a game window among the rest keeps the host
        settle();
        ASSERT_TRUE(app_->post([] {})) << "host ended too early";
    }
    backend_->user_close(c.closed);
    if (c.exits) {
        loop_.join();
        EXPECT_EQ(exit_code_, 0);
    } else {
        settle();
        EXPECT_TRUE(app_->post([] {})) << "host ended";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Labels, ExitRule,
    ::testing::Values(ExitCase{{}, "main", true}, ExitCase{{"overlay", "remix", "lastfm"}, "main", true},
                      ExitCase{{"game-tamsk"}, "main", false}, ExitCase{{"game-"}, "main", false},
                      ExitCase{{"gamex"}, "main", true}, ExitCase{{"Main", "main2"}, "main", true},
                      ExitCase{{"main"}, "game-tamsk", false}, ExitCase{{"game-kelvo"}, "game-tamsk", false},
                      ExitCase{{"main"}, "overlay", false}, ExitCase{{"main"}, "remix", false},
                      ExitCase{{"main"}, "lastfm", false}));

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

TEST_F(HostFixture, ClosedGameWindowLosesItsRoomAndHidesTheOverlay) {
    start();
    ASSERT_TRUE(app_->build_window(plain("game-vorniset")));
    ASSERT_TRUE(app_->build_window(plain("game-brawnix")));
    ASSERT_TRUE(app_->build_window(plain("overlay")));
    {
        auto& rooms = app_->state<Rooms>();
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
