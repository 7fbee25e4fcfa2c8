/*
 * Describes a game window for the shell: a label from the game id, the page URL, a 16:9 size,
 * black behind a dark theme and the catalog icon, with new-window requests passed to the game link
 * policy.
 */
#include "game/game_window.h"

#include "shell/assets.h"
#include "windows/link_policy.h"
#include "windows/window_labels.h"

namespace glimra {
namespace {
constexpr shell::Rgba kBlack{0, 0, 0, 255};
}

std::optional<shell::Icon> game_icon(const CatalogGame& game) {
    auto icon = shell::decode_png_icon(game.icon);
    if (!icon) return std::nullopt;
    return std::move(*icon);
}

shell::WindowSpec game_window_spec(const shell::App& app, const CatalogGame& game, std::string url,
                                   std::vector<shell::InitScript> scripts) {
    shell::WindowSpec spec;
    // The label is the game prefix plus the id, which the window events turn back into the game
    // id.
    spec.label = std::string(kGameLabelPrefix) + std::string(game.id);
    spec.content = shell::WindowContent::external(std::move(url));
    spec.title = std::string(game.title);
    // 1600 by 900 and the 960 by 540 minimum are both 16:9.
    spec.inner_size = {1600, 900};
    spec.min_inner_size = shell::LogicalSize{960, 540};
    spec.fullscreen = true;
    spec.centered = true;
    spec.window_background = kBlack;
    spec.webview_background = kBlack;
    spec.theme = shell::Theme::Dark;
    spec.devtools = true;
    spec.icon = game_icon(game);
    spec.init_scripts = std::move(scripts);
    spec.on_new_window = [app](const shell::NewWindowRequest& request) { return game_link_policy(app, request); };
    return spec;
}

}  // namespace glimra
