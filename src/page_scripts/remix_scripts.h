#pragma once
// What the Remix site's windows share: the site's host, which the window, the scripts, the
// permissions and the catalog all name, and the sign-in watch script.
#include <optional>
#include <string>
#include <string_view>

#include "shell/window_spec.h"

namespace glimra {

// The host of the Remix site setting, lower case; empty when the setting does not parse.
std::string remix_site_host();

// REMIX_CONNECT_SCRIPT for the main frame, filled in one pass: {CONNECT} tells it whether it
// runs in the sign-in window, {SITE} is the site's host. None without the text.
std::optional<shell::InitScript> remix_connect_script(bool in_sign_in_window, std::string_view site,
                                                      std::optional<std::string_view> text);

}  // namespace glimra
