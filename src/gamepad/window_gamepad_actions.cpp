/*
 * Carries out the gamepad loop's actions on the app's windows. Each call looks its window up
 * afresh by label, and a missing window or a missing script becomes an error text.
 */
#include "gamepad/window_gamepad_actions.h"

#include "page_scripts/host_evals.h"
#include "overlay/active_game.h"
#include "overlay/overlay.h"
#include "windows/main_window.h"

namespace glimra {
namespace {

constexpr const char* kWindowGone = "the window is gone";
constexpr const char* kNoPressScript = "the build carries no Escape press script";

}  // namespace

bool WindowGamepadActions::overlay_visible() { return glimra::overlay_visible(app_); }

// The label comes from the window that active_game_window finds; there is none when it finds none.
std::optional<std::string> WindowGamepadActions::active_game_label() {
    auto window = active_game_window(app_);
    if (!window) return std::nullopt;
    return window->label();
}

std::expected<bool, std::string> WindowGamepadActions::is_focused(const std::string& label) {
    auto window = app_.window(label);
    if (!window) return std::unexpected(std::string(kWindowGone));
    return window->is_focused();
}

std::expected<void, std::string> WindowGamepadActions::press_escape(const std::string& label) {
    auto window = app_.window(label);
    if (!window) return std::unexpected(std::string(kWindowGone));
    // The window is checked first, so a closed window reports as gone before a missing script
    // does.
    auto script = press_eval();
    if (!script) return std::unexpected(std::string(kNoPressScript));
    // The eval's own result is returned unchanged.
    return window->eval(*script);
}

void WindowGamepadActions::toggle_overlay() { toggle_overlay_window(app_); }

void WindowGamepadActions::show_main_window() { glimra::show_main_window(app_); }

}  // namespace glimra
