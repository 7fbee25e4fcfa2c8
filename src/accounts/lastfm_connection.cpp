/*
 * Checks a sign-in address and opens the Last.fm sign-in window on it. connect_lastfm parses the
 * address, tests its scheme, host and path, then replaces any open lastfm window with one built by
 * lastfm_window_spec. The window's navigation and page-load callbacks lead into the callback code,
 * which takes the token and closes this window. New-window requests go to the external link
 * policy.
 */
#include "accounts/lastfm_connection.h"

#include "accounts/lastfm_callback.h"
#include "accounts/remix_connection.h"
#include "glimra/addresses.h"
#include "windows/link_policy.h"

namespace glimra {
namespace {

// Lowers ASCII letters only; other bytes are kept as they are.
std::string lower_case(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

bool is_lastfm_sign_in_address(const shell::ParsedUrl& address, std::string_view lastfm_host) {
    // Only the configured host is lowered, so a setting written with capitals still matches. The
    // parsed host is compared as it stands, and "/api/authx" also passes the path test.
    return address.scheme == "https" && address.host == lower_case(lastfm_host) &&
           address.path.starts_with("/api/auth");
}

shell::WindowSpec lastfm_window_spec(const shell::App& app, std::string address) {
    shell::WindowSpec spec;
    spec.label = std::string(kLastfmLabel);
    spec.content = shell::WindowContent::external(std::move(address));
    spec.role = shell::WindowRole::SignIn;
    spec.title = "Connect Last.fm";
    spec.inner_size = {560, 800};
    spec.min_inner_size = shell::LogicalSize{420, 560};
    spec.centered = true;
    spec.theme = shell::Theme::Dark;
    // Returning false from the guard stops the navigation to the callback page.
    spec.on_navigation = [app](const std::string& url) { return lastfm_navigation_guard(app, url); };
    spec.on_new_window = [app](const shell::NewWindowRequest& request) { return external_link_policy(app, request); };
    spec.on_page_load = [app](const std::string& url, shell::PageLoadStage stage) {
        lastfm_page_load_hook(app, url, stage);
    };
    return spec;
}

std::expected<shell::Json, std::string> connect_lastfm(const shell::App& app, const std::string& url) {
    auto parsed = shell::parse_url(url);
    if (!parsed) return std::unexpected(std::string(kBadAddressText));
    if (!is_lastfm_sign_in_address(*parsed, addresses::lastfm_host)) return std::unexpected(std::string(kNotLastfmText));
    // An open window closes first; two presses at once end with one window.
    auto built = app.replace_window(lastfm_window_spec(app, parsed->serialization));
    if (!built) return std::unexpected(built.error());
    // A null JSON value is the success answer.
    return nullptr;
}

}  // namespace glimra
