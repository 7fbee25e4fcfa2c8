/*
 * Derives the Remix site host from the configured address and fills the sign-in watch script for
 * one window's main frame.
 */
#include "page_scripts/remix_scripts.h"

#include "page_scripts/fill_placeholders.h"
#include "glimra/addresses.h"
#include "json/host_json.h"
#include "shell/url.h"

namespace glimra {

std::string remix_site_host() {
    auto parsed = shell::parse_url(addresses::hosts_remix);
    // A failed parse gives the empty string instead of an error.
    return parsed ? parsed->host : std::string();
}

std::optional<shell::InitScript> remix_connect_script(bool in_sign_in_window, std::string_view site,
                                                      std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    // Both values go in through write_json.
    const Fill fills[] = {{"{CONNECT}", write_json(in_sign_in_window)}, {"{SITE}", write_json(std::string(site))}};
    return shell::InitScript{fill_placeholders(*text, fills), shell::ScriptFrames::MainFrame};
}

}  // namespace glimra
