#pragma once
#include <utility>

#include "gamepad/gamepad_actions.h"
#include "shell/app.h"

namespace glimra {

// The gamepad's actions on the host's real windows, all handed to the UI thread.
class WindowGamepadActions : public GamepadActions {
public:
    explicit WindowGamepadActions(shell::App app) : app_(std::move(app)) {}

    bool overlay_visible() override;
    std::optional<std::string> active_game_label() override;
    std::expected<bool, std::string> is_focused(const std::string& label) override;
    std::expected<void, std::string> press_escape(const std::string& label) override;
    void toggle_overlay() override;
    void show_main_window() override;

private:
    shell::App app_;
};

}  // namespace glimra
