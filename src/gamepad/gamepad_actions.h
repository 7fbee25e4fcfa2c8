#pragma once
#include <expected>
#include <optional>
#include <string>

namespace glimra {

// What the gamepad thread may do to the windows; called only on a new press.
class GamepadActions {
public:
    virtual ~GamepadActions() = default;
    virtual bool overlay_visible() = 0;
    // The label of the open window ActiveGame names; none when no game is running.
    virtual std::optional<std::string> active_game_label() = 0;
    virtual std::expected<bool, std::string> is_focused(const std::string& label) = 0;
    // Evaluates the Escape press in that game window's web view.
    virtual std::expected<void, std::string> press_escape(const std::string& label) = 0;
    virtual void toggle_overlay() = 0;
    virtual void show_main_window() = 0;
};

}  // namespace glimra
