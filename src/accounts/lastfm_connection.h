#pragma once
// The Last.fm link: the sign-in window, opened on an address the game service gave.
#include <expected>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/url.h"

namespace glimra {

inline constexpr std::string_view kLastfmLabel = "lastfm";
inline constexpr const char* kNotLastfmText = "Not a Last.fm address";

// https, on exactly the Last.fm host (compared whole), with a path that begins "/api/auth".
bool is_lastfm_sign_in_address(const shell::ParsedUrl& address, std::string_view lastfm_host);

shell::WindowSpec lastfm_window_spec(const shell::App& app, std::string address);

// Checks the address first; then replaces an open lastfm window with a fresh one on the
// parser's form of it. Answers null, "Bad address", "Not a Last.fm address" or the window
// shell's error text.
std::expected<shell::Json, std::string> connect_lastfm(const shell::App& app, const std::string& url);

}  // namespace glimra
