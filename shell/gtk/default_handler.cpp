/*
 * Checks that an address parses and has one of four schemes, then passes its re-serialized form to
 * GIO's default-application launcher; every failure comes back as text.
 */
#include "default_handler.h"

#include <gio/gio.h>

#include <array>
#include <string_view>

namespace shell::gtk {

std::expected<void, std::string> open_with_default_handler(const std::string& url) {
    GError* error = nullptr;
    GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, &error);
    if (!parsed) {
        std::string text = std::string("not an address: ") + (error ? error->message : url);
        g_clear_error(&error);
        return std::unexpected(text);
    }
    const std::string scheme = g_uri_get_scheme(parsed);  // lower case
    char* serialized = g_uri_to_string(parsed);
    // The launcher gets the parsed address written out again, not the caller's raw text.
    const std::string address = serialized;
    g_free(serialized);
    g_uri_unref(parsed);

    constexpr std::array<std::string_view, 4> opened{"http", "https", "mailto", "tel"};
    bool allowed = false;
    // Exact match only: a javascript or file address ends here with an error naming its scheme.
    for (auto s : opened) allowed = allowed || scheme == s;
    if (!allowed) return std::unexpected("addresses of the scheme \"" + scheme + "\" are not opened");

    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
        std::string text = error ? error->message : "no handler for the address";
        g_clear_error(&error);
        return std::unexpected(text);
    }
    return {};
}

}  // namespace shell::gtk
