#include "shell/url.h"

#include <curl/curl.h>
#include <glib.h>

#include <algorithm>
#include <cctype>

namespace shell {
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::optional<int> default_port(const std::string& scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return std::nullopt;
}

std::string text_or_empty(const char* text) { return text ? text : ""; }

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    std::string input(text);
    GError* error = nullptr;
    GUri* uri = g_uri_parse(input.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE),
                            &error);
    if (!uri) {
        g_clear_error(&error);
        return std::nullopt;
    }
    ParsedUrl parsed;
    parsed.scheme = lower(text_or_empty(g_uri_get_scheme(uri)));
    parsed.host = lower(text_or_empty(g_uri_get_host(uri)));
    if (int port = g_uri_get_port(uri); port > 0 && port != default_port(parsed.scheme)) parsed.port = port;
    parsed.path = text_or_empty(g_uri_get_path(uri));
    parsed.query = text_or_empty(g_uri_get_query(uri));
    // Serialize with the host in lower case, as a browser would.
    GUri* normal = g_uri_build(g_uri_get_flags(uri), parsed.scheme.c_str(), g_uri_get_userinfo(uri),
                               g_uri_get_host(uri) ? parsed.host.c_str() : nullptr, g_uri_get_port(uri),
                               g_uri_get_path(uri), g_uri_get_query(uri), g_uri_get_fragment(uri));
    char* whole = g_uri_to_string(normal);
    g_uri_unref(normal);
    parsed.serialization = text_or_empty(whole);
    g_free(whole);
    g_uri_unref(uri);
    if (parsed.scheme.empty()) return std::nullopt;
    return parsed;
}

std::optional<std::string> url_origin(std::string_view text) {
    auto parsed = parse_url(text);
    if (!parsed || parsed->host.empty()) return std::nullopt;
    std::string origin = parsed->scheme + "://" + parsed->host;
    if (parsed->port) origin += ":" + std::to_string(*parsed->port);
    return origin;
}

namespace {

// application/x-www-form-urlencoded: "+" is a blank, then percent escapes are decoded by
// curl (a "%" without two hex digits stays as it is), and the bytes are read as UTF-8
// with invalid sequences replaced. libcurl loads on the first call, never at start-up.
std::string form_decode(std::string_view s) {
    std::string spaced(s);
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    int length = 0;
    char* bytes = curl_easy_unescape(nullptr, spaced.data(), static_cast<int>(spaced.size()), &length);
    if (!bytes) return {};
    gchar* valid = g_utf8_make_valid(bytes, length);
    curl_free(bytes);
    std::string out = valid ? valid : "";
    g_free(valid);
    return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        std::string_view piece = query.substr(start, end - start);
        if (!piece.empty()) {
            size_t eq = piece.find('=');
            if (eq == std::string_view::npos)
                pairs.emplace_back(form_decode(piece), "");
            else
                pairs.emplace_back(form_decode(piece.substr(0, eq)), form_decode(piece.substr(eq + 1)));
        }
        start = end + 1;
    }
    return pairs;
}

std::string encode_query_value(std::string_view value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '*') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace shell
