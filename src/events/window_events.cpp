#include "events/window_events.h"

#include <unistd.h>

#include "overlay/active_game.h"
#include "overlay/overlay.h"
#include "rooms/fullscreen_pacing.h"
#include "state/shared_state.h"
#include "windows/window_labels.h"

namespace glimra {
namespace {

void apply_exit_rule(const shell::App& app, const std::string& destroyed) {
    for (const auto& label : app.window_labels()) {
        if (label == destroyed) continue;
        if (is_main_label(label) || is_game_label(label)) return;
    }
    if (!app.request_exit(0)) {
        // The loop cannot take the request any more: leave at once, cleanly for the caller.
        ::_exit(0);
    }
}

}  // namespace

void handle_window_event(const shell::App& app, const shell::Window& window, const shell::WindowEvent& event) {
    const std::string& label = window.label();
    using Kind = shell::WindowEvent::Kind;

    if (event.kind == Kind::Destroyed && !is_overlay_label(label)) apply_exit_rule(app, label);

    if (is_overlay_label(label) && event.kind == Kind::Destroyed) {
        overlay_destroyed(app);
        return;
    }
    if (!is_game_label(label)) return;
    if (event.kind == Kind::Destroyed) {
        if (auto* rooms = app.try_state<Rooms>()) {
            std::lock_guard lock(rooms->mutex);
            rooms->codes.erase(std::string(game_id_of(label)));
        }
        if (auto* pacing = app.try_state<FullscreenPacing>()) pacing->forget(label);
        // The overlay page hears that it is hidden, and a game left open gets its pad back.
        hide_overlay(app);
    } else if (event.kind == Kind::Focused && event.focused) {
        set_active_game(app, label);
    }
}

}  // namespace glimra
