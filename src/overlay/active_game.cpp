/*
 * Records the active game's label in the shared ActiveGame state and turns it back into an open
 * window.
 */
#include "overlay/active_game.h"

#include "state/shared_state.h"

namespace glimra {

void set_active_game(const shell::App& app, const std::string& label) {
    auto& active = app.state<ActiveGame>();
    std::lock_guard lock(active.mutex);
    active.label = label;
}

std::optional<shell::Window> active_game_window(const shell::App& app) {
    std::string label;
    {
        auto& active = app.state<ActiveGame>();
        std::lock_guard lock(active.mutex);
        // The label is copied out so that the window lookup below runs without the lock held.
        label = active.label;
    }
    if (label.empty()) return std::nullopt;
    return app.window(label);
}

}  // namespace glimra
