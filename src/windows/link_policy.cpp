#include "windows/link_policy.h"

#include "shell/url.h"

namespace glimra {

void open_external_url(const shell::App& app, const std::string& address) {
    auto parsed = shell::parse_url(address);
    if (!parsed) return;
    if (parsed->scheme != "http" && parsed->scheme != "https") return;
    (void)app.open_url(parsed->serialization);
}

namespace {

// Only the user's own action sends an address to the browser: script alone could start one
// browser after another.
shell::NewWindowAnswer refuse_to_browser(const shell::App& app, const shell::NewWindowRequest& request) {
    if (request.user_gesture) open_external_url(app, request.url);
    return shell::NewWindowAnswer::Deny;
}

}  // namespace

shell::NewWindowAnswer external_link_policy(const shell::App& app, const shell::NewWindowRequest& request) {
    return refuse_to_browser(app, request);
}

shell::NewWindowAnswer game_link_policy(const shell::App& app, const shell::NewWindowRequest& request) {
    if (request.size) return shell::NewWindowAnswer::Allow;
    return refuse_to_browser(app, request);
}

}  // namespace glimra
