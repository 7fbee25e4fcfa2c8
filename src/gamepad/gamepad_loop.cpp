#include "gamepad/gamepad_loop.h"

namespace glimra {
namespace {

// Escape goes only to the flagship game, and only while it is the active game, has the
// focus and lies under no overlay (the overlay page reads the pad itself).
void press_escape_in_flagship(GamepadActions& actions) {
    if (actions.overlay_visible()) return;
    auto label = actions.active_game_label();
    if (!label || *label != kFlagshipGameLabel) return;
    auto focused = actions.is_focused(*label);
    if (!focused || !*focused) return;
    (void)actions.press_escape(*label);
}

void toggle_overlay_or_show_library(GamepadActions& actions) {
    if (actions.active_game_label())
        actions.toggle_overlay();
    else
        actions.show_main_window();
}

}  // namespace

void act_on_presses(PadPresses presses, GamepadActions& actions) {
    if (presses.start) press_escape_in_flagship(actions);
    if (presses.guide) toggle_overlay_or_show_library(actions);
}

void run_gamepad_loop(PadSource& source, GamepadActions& actions, const PadSleep& sleep,
                      std::stop_token stop) {
    if (!source.start()) return;
    ButtonEdges edges;
    while (!stop.stop_requested()) {
        act_on_presses(edges.next(combine_pads(source.poll())), actions);
        // The sleep follows the cycle's work, so cycles are at least this far apart.
        sleep(kPadPollInterval);
    }
}

}  // namespace glimra
