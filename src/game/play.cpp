/*
 * Opens a catalog game in its own window, or reuses the window that already carries that game's
 * label. The game's id gives the label, the accepted join code and the URL. An open window is
 * brought forward and, for room or session games, handed the code. A new window gets page scripts
 * filled from the app's context, the clock and the stored session. play can first close every
 * other game window, and exit_game closes the running one after showing the library.
 */
#include "game/play.h"

#include <chrono>

#include "catalog/catalog.h"
#include "data/session_file.h"
#include "data/user_data.h"
#include "game/game_url.h"
#include "game/game_window.h"
#include "page_scripts/host_evals.h"
#include "game/join_rules.h"
#include "game/page_scripts.h"
#include "game/player_name.h"
#include "page_scripts/remix_scripts.h"
#include "page_scripts/script_texts.h"
#include "glimra/addresses.h"
#include "overlay/active_game.h"
#include "overlay/overlay.h"
#include "windows/main_window.h"
#include "windows/window_labels.h"

namespace glimra {
namespace {

std::string game_label(std::string_view id) { return std::string(kGameLabelPrefix) + std::string(id); }

void close_other_games(const shell::App& app, const std::string& mine) {
    std::vector<std::string> others;
    for (const auto& label : app.window_labels())
        if (is_game_label(label) && label != mine) others.push_back(label);
    if (others.empty()) return;
    // main must exist before the last game window goes, or the host would end.
    if (!app.window(mine) && !app.window(std::string(kMainLabel))) show_main_window(app);
    hide_overlay(app);
    for (const auto& label : others) (void)shell::Window(app.core(), label).close();
}

void bring_forward(const shell::Window& window, const CatalogGame& game, const std::optional<std::string>& code,
                   const std::string& url) {
    // A code reaches a running game in only two ways: room games reload at the URL that carries
    // it, and session games get the join eval when the build has one; any other game ignores the
    // code.
    if (code) {
        if (game.rooms) {
            (void)window.navigate(url);
        } else if (game.session_game) {
            if (auto script = join_eval(*code)) (void)window.eval(*script);
        }
    }
    (void)window.unminimize();
    (void)window.show();
    (void)window.set_focus();
}

PageScriptValues script_values(const shell::App& app, const CatalogGame& game, const std::optional<std::string>& code,
                               const std::optional<std::string>& name, const std::string& url) {
    PageScriptValues values;
    values.version = app.context().version;
    values.join = code;
    // The deadline counts from this build, so a clock at 1,000,000 ms gives 1,120,000.
    values.join_until = join_deadline_ms(std::chrono::system_clock::now());
    values.player_name = name ? clean_player_name(*name) : std::string();
    if (game.session_game) values.session = load_session(user_data(app.context().identifier));
    values.host = url_host(url);
    values.engine_domain = std::string(addresses::engine_domain);
    values.remix_site = remix_site_host();
    return values;
}

}  // namespace

std::expected<void, std::string> open_game(const shell::App& app, std::string_view id,
                                           const std::optional<std::string>& join,
                                           const std::optional<std::string>& name) {
    const CatalogGame* game = find_game(id);
    if (!game) return std::unexpected(std::string(kUnknownGameText));
    std::string label = game_label(game->id);
    auto code = accepted_join_code(*game, join);
    // Only room games get the code in their URL; for other games it travels only through the page
    // scripts.
    auto url = game_url(game->url, game->rooms ? code : std::nullopt);
    if (!url) return std::unexpected(url.error());

    // A reused window keeps the scripts it was built with, so the name and session are not
    // refreshed, and the active game is not set on this path.
    if (auto open = app.window(label)) {
        bring_forward(*open, *game, code, *url);
        return {};
    }

    auto values = script_values(app, *game, code, name, *url);
    auto scripts = game_page_scripts(*game, values, scripts::find);
    auto built = app.build_window(game_window_spec(app, *game, *url, std::move(scripts)));
    if (!built) return std::unexpected(built.error());
    // The active game is set only after the window has been built.
    set_active_game(app, label);
    return {};
}

std::expected<void, std::string> play(const shell::App& app, const PlayRequest& request) {
    if (request.replace) close_other_games(app, game_label(request.game));
    return open_game(app, request.game, request.join, request.name);
}

// The overlay comes down and main is shown before the game closes, so a window is still up when
// the game's window goes.
void exit_game(const shell::App& app) {
    hide_overlay(app);
    show_main_window(app);
    if (auto game = active_game_window(app)) (void)game->close();
}

}  // namespace glimra
