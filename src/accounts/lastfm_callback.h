#pragma once
// Catching the game site's Last.fm callback page in the lastfm window, and handing its
// token to the pages.
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace glimra {

inline constexpr const char* kLastfmTokenEvent = "glimra://lastfm-token";

// The game site's host in its bare form, from the settings.
std::string lastfm_callback_host();

// For a callback address (host bare_host or "www." + bare_host, path "/lastfm" once every
// trailing ".html" is removed): the decoded value of its first `token` pair, empty when it
// has none. None for any other address.
std::optional<std::string> lastfm_callback_token(std::string_view address, std::string_view bare_host);

// True for a callback address, after starting the token task with its token.
bool lastfm_callback_check(const shell::App& app, const std::string& address);

// Refuses the callback (so its page never loads) and lets every other navigation go on.
bool lastfm_navigation_guard(const shell::App& app, const std::string& address);

// The second net: a callback page that loads without passing the guard is taken too.
void lastfm_page_load_hook(const shell::App& app, const std::string& address, shell::PageLoadStage stage);

// Tells every window the token, closes the lastfm window and brings the main window forward.
void lastfm_token_task(const shell::App& app, const std::string& token);

}  // namespace glimra
