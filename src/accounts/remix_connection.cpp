/*
 * Opens the Remix sign-in window and handles reports of the Remix sign-in state. connect_remix
 * reuses an open remix window, or builds one from the start address with the connect page script
 * when that script exists. set_remix accepts reports only from the remix window or a remix game's
 * window. It saves the flag, tells every window, and on a finished sign-in closes the remix
 * window.
 */
#include "accounts/remix_connection.h"

#include "catalog/catalog.h"
#include "data/settings_file.h"
#include "page_scripts/remix_scripts.h"
#include "page_scripts/script_texts.h"
#include "glimra/addresses.h"
#include "shell/url.h"
#include "windows/link_policy.h"
#include "windows/main_window.h"
#include "windows/window_labels.h"

namespace glimra {

std::optional<std::string> remix_start_address() {
    // The "/" is appended so a host-only setting gives the site root; a result that does not
    // parse, or has no host, becomes "Bad address".
    auto parsed = shell::parse_url(std::string(addresses::hosts_remix) + "/");
    if (!parsed || parsed->host.empty()) return std::nullopt;
    return parsed->serialization;
}

shell::WindowSpec remix_window_spec(const shell::App& app, std::string start_address,
                                    std::vector<shell::InitScript> scripts) {
    shell::WindowSpec spec;
    spec.label = std::string(kRemixLabel);
    spec.content = shell::WindowContent::external(std::move(start_address));
    spec.role = shell::WindowRole::SignIn;
    spec.title = "Connect your Remix account";
    spec.inner_size = {1100, 800};
    spec.min_inner_size = shell::LogicalSize{720, 560};
    spec.centered = true;
    spec.theme = shell::Theme::Dark;
    spec.init_scripts = std::move(scripts);
    // Unlike the Last.fm window, new windows opened here go through the game link policy.
    spec.on_new_window = [app](const shell::NewWindowRequest& request) { return game_link_policy(app, request); };
    return spec;
}

std::expected<shell::Json, std::string> connect_remix(const shell::App& app) {
    // An open window keeps its page and state; the results of the three calls below are ignored.
    if (auto open = app.window(std::string(kRemixLabel))) {
        (void)open->unminimize();
        (void)open->show();
        (void)open->set_focus();
        return nullptr;
    }
    auto start = remix_start_address();
    if (!start) return std::unexpected(std::string(kBadAddressText));
    std::vector<shell::InitScript> scripts;
    // When no connect script is found, the window is still built, just without it.
    if (auto connect = remix_connect_script(true, remix_site_host(), scripts::find("REMIX_CONNECT_SCRIPT")))
        scripts.push_back(std::move(*connect));
    // build_window is enough here because an open window has already returned above.
    auto built = app.build_window(remix_window_spec(app, std::move(*start), std::move(scripts)));
    if (!built) return std::unexpected(built.error());
    return nullptr;
}

bool may_report_remix(std::string_view caller_label) {
    if (caller_label == kRemixLabel) return true;
    if (!is_game_label(caller_label)) return false;
    // Only a label that passes is_game_label is looked up; find_game needs the exact id, so a game
    // without the remix flag, or an unknown id, gives false.
    const CatalogGame* game = find_game(game_id_of(caller_label));
    return game && game->remix;
}

void set_remix(const shell::App& app, const shell::Window& caller, bool connected, bool done) {
    // A refused caller is dropped silently; the dispatcher still answers null.
    if (!may_report_remix(caller.label())) return;
    // Saved before the event, so a page that reads the settings on hearing it sees the change.
    (void)save_setting(app.context().identifier, "remix", connected);
    app.emit(kRemixEvent, connected);
    // done from a game window closes nothing; only the remix window closes itself.
    if (done && caller.label() == kRemixLabel) {
        (void)caller.close();
        show_main_window(app);
    }
}

}  // namespace glimra
