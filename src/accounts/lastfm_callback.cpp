/*
 * Spots the game site's Last.fm callback address in the lastfm window and hands its token on. The
 * navigation guard and the page-load hook both go through lastfm_callback_check. When an address
 * matches, that check starts lastfm_token_task on its own task and returns at once.
 */
#include "accounts/lastfm_callback.h"

#include "accounts/lastfm_connection.h"
#include "glimra/addresses.h"
#include "shell/url.h"
#include "windows/main_window.h"

namespace glimra {

std::string lastfm_callback_host() {
    auto parsed = shell::parse_url(addresses::game_site_bare);
    // Empty when the setting does not parse, and an empty host makes lastfm_callback_token match
    // nothing.
    return parsed ? parsed->host : std::string();
}

std::optional<std::string> lastfm_callback_token(std::string_view address, std::string_view bare_host) {
    auto parsed = shell::parse_url(address);
    if (!parsed || parsed->host.empty() || bare_host.empty()) return std::nullopt;
    if (parsed->host != bare_host && parsed->host != "www." + std::string(bare_host)) return std::nullopt;
    std::string_view path = parsed->path;
    while (path.ends_with(".html")) path.remove_suffix(5);
    if (path != "/lastfm") return std::nullopt;
    for (auto& [name, value] : shell::query_pairs(parsed->query))
        if (name == "token") return std::move(value);
    // A matching address without a token still counts, so the task runs with an empty token.
    return std::string();
}

bool lastfm_callback_check(const shell::App& app, const std::string& address) {
    auto token = lastfm_callback_token(address, lastfm_callback_host());
    if (!token) return false;
    // The token is moved into the task, and the check returns before the task has run.
    app.spawn([app, token = std::move(*token)] { lastfm_token_task(app, token); });
    return true;
}

bool lastfm_navigation_guard(const shell::App& app, const std::string& address) {
    // True lets the navigation go on, so only a callback address is stopped.
    return !lastfm_callback_check(app, address);
}

void lastfm_page_load_hook(const shell::App& app, const std::string& address, shell::PageLoadStage) {
    (void)lastfm_callback_check(app, address);
}

void lastfm_token_task(const shell::App& app, const std::string& token) {
    app.emit(kLastfmTokenEvent, token);
    if (auto window = app.window(std::string(kLastfmLabel))) (void)window->close();
    show_main_window(app);
}

}  // namespace glimra
