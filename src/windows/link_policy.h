#pragma once
#include <string>

#include "shell/app.h"

namespace glimra {

// Hands an http or https address to the system's default browser; anything else is dropped.
void open_external_url(const shell::App& app, const std::string& address);

// main, overlay, lastfm: every request is refused; one the user made goes to the browser.
shell::NewWindowAnswer external_link_policy(const shell::App& app, const shell::NewWindowRequest& request);
// Game windows and remix: a sized pop-up opens in the engine; the rest is refused, and one the
// user made goes to the browser.
shell::NewWindowAnswer game_link_policy(const shell::App& app, const shell::NewWindowRequest& request);

}  // namespace glimra
