#include "windows/link_policy.h"

#include "shell/url.h"

namespace glimra {

void open_external_url(const shell::App& app, const std::string& address) {
    auto parsed = shell::parse_url(address);
    if (!parsed) return;
    if (parsed->scheme != "http" && parsed->scheme != "https") return;
    (void)app.open_url(parsed->serialization);
}

shell::NewWindowAnswer external_link_policy(const shell::App& app, const shell::NewWindowRequest& request) {
    open_external_url(app, request.url);
    return shell::NewWindowAnswer::Deny;
}

shell::NewWindowAnswer game_link_policy(const shell::App& app, const shell::NewWindowRequest& request) {
    if (request.size) return shell::NewWindowAnswer::Allow;
    open_external_url(app, request.url);
    return shell::NewWindowAnswer::Deny;
}

}  // namespace glimra
