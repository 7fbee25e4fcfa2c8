// The gamepad's actions on the real host, headless: its windows, ActiveGame and overlay.
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_gamepad.h"
#include "gamepad/window_gamepad_actions.h"
#include "host_fixture.h"
#include "overlay/active_game.h"

namespace glimra::testing {
namespace {

const std::string kPressScript = "window.__glimraPress && window.__glimraPress('Escape')";

// Trailing line breaks from the script file change nothing in the page.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

class GamepadOnHost : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        start();
    }
    // A shown game window takes the focus, and with it becomes the active game.
    void open_game(const std::string& id) {
        shell::WindowSpec spec;
        spec.label = "game-" + id;
        spec.content = shell::WindowContent::external("https://games.test/" + id);
        spec.outer_size = shell::PhysicalSize{1600, 900};
        spec.position = shell::PhysicalPosition{40, 30};
        ASSERT_TRUE(app_->build_window(spec));
        settle();
    }
    // Runs the real loop off the UI thread, as the gamepad thread does.
    void pads(std::vector<PadSlots> cycles) {
        WindowGamepadActions actions(*app_);
        ScriptedPadSource source(cycles);
        std::vector<std::string> log;
        run_loop_for(source, actions, cycles.size(), log);
        settle();
    }
    std::vector<std::string> evals(const std::string& label) {
        auto state = window_state(label);
        return state ? state->evals : std::vector<std::string>{};
    }
    std::size_t presses_in(const std::string& label) {
        return std::ranges::count_if(evals(label), [](const auto& script) {
            return script.find("__glimraPress") != std::string::npos;
        });
    }
    bool visible(const std::string& label) {
        auto state = window_state(label);
        return state && state->visible;
    }
    bool focused(const std::string& label) {
        auto state = window_state(label);
        return state && state->focused;
    }
};

TEST_F(GamepadOnHost, StartPressesEscapeInTheFocusedFlagshipOnce) {
    open_game("quillmar");
    pads({{kStart}, {kStart}, {kUp}});
    auto scripts = evals("game-quillmar");
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(trimmed(scripts[0]), kPressScript);
}

TEST_F(GamepadOnHost, StartIgnoredWhileTheLibraryHasTheFocus) {
    open_game("quillmar");
    ASSERT_TRUE(app_->window("main")->set_focus());
    settle();
    pads({{kStart}});
    EXPECT_EQ(presses_in("game-quillmar"), 0u);
}

TEST_F(GamepadOnHost, StartIgnoredWhileAnotherGameIsActive) {
    open_game("quillmar");
    open_game("brisna");
    pads({{kStart}});
    EXPECT_EQ(presses_in("game-quillmar"), 0u);
    EXPECT_EQ(presses_in("game-brisna"), 0u);
}

TEST_F(GamepadOnHost, GuideOpensTheOverlayOverTheGameAndClosesIt) {
    open_game("quillmar");
    pads({{kGuide}, {kGuide}});
    ASSERT_TRUE(visible("overlay"));
    auto overlay = window_state("overlay");
    EXPECT_EQ(overlay->position.x, 40);
    EXPECT_EQ(overlay->size.width, 1600);

    // Under the overlay START belongs to the overlay page.
    pads({{kStart}});
    EXPECT_EQ(presses_in("game-quillmar"), 0u);

    pads({{kGuide}});
    EXPECT_FALSE(visible("overlay"));
    EXPECT_TRUE(focused("game-quillmar"));
    EXPECT_EQ(active_game_window(*app_)->label(), "game-quillmar");
}

TEST_F(GamepadOnHost, GuideWithItsGameClosedRebuildsTheLibrary) {
    open_game("brisna");
    open_game("quillmar");
    backend_->user_close("main");
    backend_->user_close("game-quillmar");
    settle();
    ASSERT_FALSE(window_state("main"));
    // ActiveGame still names the closed window: no game is running.
    pads({{kGuide}});
    EXPECT_TRUE(visible("main"));
    EXPECT_TRUE(focused("main"));
    EXPECT_FALSE(window_state("overlay"));
}

}  // namespace
}  // namespace glimra::testing
