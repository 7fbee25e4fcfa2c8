#include "overlay/overlay.h"

#include "page_scripts/host_evals.h"
#include "overlay/active_game.h"
#include "overlay/overlay_pacing.h"
#include "windows/link_policy.h"
#include "windows/window_labels.h"

namespace glimra {
namespace {

const std::string kOverlay(kOverlayLabel);

constexpr shell::Rgba kClear{0, 0, 0, 0};

void close_overlay(const shell::App& app) {
    if (auto overlay = app.window(kOverlay)) {
        app.emit_to(kOverlay, kOverlayHiddenEvent, nullptr);
        (void)overlay->hide();
    }
    auto game = active_game_window(app);
    if (!game) return;
    set_pad_hold(*game, false);
    (void)game->set_focus();
}

}  // namespace

shell::WindowSpec overlay_window_spec(const shell::App& app) {
    shell::WindowSpec spec;
    spec.label = kOverlay;
    spec.content = shell::WindowContent::app("index.html");
    spec.role = shell::WindowRole::OwnOverlay;
    spec.title = "GLIMRA";
    spec.init_scripts = {{std::string(OVERLAY_FLAG_SCRIPT), shell::ScriptFrames::MainFrame}};
    spec.visible = false;
    spec.decorated = false;
    spec.resizable = false;
    spec.transparent = true;
    spec.window_background = kClear;
    spec.webview_background = kClear;
    spec.always_on_top = true;
    spec.skip_taskbar = true;
    spec.on_new_window = [app](const shell::NewWindowRequest& request) { return external_link_policy(app, request); };
    return spec;
}

bool overlay_visible(const shell::App& app) {
    auto overlay = app.window(kOverlay);
    return overlay && overlay->is_visible().value_or(false);
}

void set_pad_hold(const shell::Window& game, bool on) {
    if (auto script = pad_hold_eval(on)) (void)game.eval(*script);
}

std::expected<void, std::string> open_overlay(const shell::App& app) {
    auto game = active_game_window(app);
    if (!game) return std::unexpected(std::string(kNoGameRunningText));
    auto position = game->outer_position();
    if (!position) return std::unexpected(position.error());
    auto size = game->outer_size();
    if (!size) return std::unexpected(size.error());
    auto overlay = app.window(kOverlay);
    if (!overlay) {
        auto built = app.build_window(overlay_window_spec(app));
        if (!built) return std::unexpected(built.error());
        overlay = *built;
    }
    set_pad_hold(*game, true);
    (void)overlay->set_outer_position(*position);
    (void)overlay->set_outer_size(*size);
    if (auto shown = overlay->show(); !shown) {
        // Nothing is on screen to close again, so the game must not stay without its pad.
        set_pad_hold(*game, false);
        return std::unexpected(shown.error());
    }
    (void)overlay->set_focus();
    // A page built just now hears this once it listens: the shell holds it until then.
    app.emit_to(kOverlay, kOverlayShownEvent, std::string(game_id_of(game->label())));
    return {};
}

void toggle_overlay_window(const shell::App& app) {
    if (overlay_visible(app))
        close_overlay(app);
    else
        (void)open_overlay(app);
}

void toggle_overlay(const shell::App& app, const shell::Window& caller, bool player_pressed) {
    if (is_game_label(caller.label())) {
        // A game page alone never brings the overlay or its game forward: only the player's
        // press in that game window while it is the active one does.
        if (!player_pressed) return;
        set_active_game(app, caller.label());
    }
    app.state<OverlayPacing>().request([&app] { toggle_overlay_window(app); });
}

void hide_overlay(const shell::App& app) {
    auto overlay = app.window(kOverlay);
    if (!overlay) return;
    // A failed query counts as shown: saying "hidden" and letting go once too often is harmless.
    bool shown = overlay->is_visible().value_or(true);
    if (shown) app.emit_to(kOverlay, kOverlayHiddenEvent, nullptr);
    (void)overlay->hide();
    if (!shown) return;
    if (auto game = active_game_window(app)) set_pad_hold(*game, false);
}

void overlay_destroyed(const shell::App& app) {
    if (auto game = active_game_window(app)) set_pad_hold(*game, false);
}

}  // namespace glimra
