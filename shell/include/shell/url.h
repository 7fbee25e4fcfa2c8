#pragma once
// The host's one URL reader. An address reaches the host as text from a page or from the
// engine, and the engine reads it by the WHATWG URL Standard, so the host reads it the same
// way: it accepts the addresses on which that reading is plain and refuses every other one
// (shell/core/url.cpp lists what it refuses). Callers check the parsed parts and load or
// hand on the serialization, never the raw text.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

struct ParsedUrl {
    std::string scheme;  // lower case, no colon
    std::string host;    // lower case for http(s), ws(s) and ftp; empty without an authority
    std::optional<int> port;  // none for the scheme's default port
    std::string path;         // "/" at least for http(s); the opaque path of mailto: and the like
    std::string query;        // without '?'
    std::string serialization;  // the WHATWG serialization: what the engine loads for this address
};

std::optional<ParsedUrl> parse_url(std::string_view text);

// "scheme://host[:port]" with the scheme's default port left out; none without a host.
std::optional<std::string> url_origin(std::string_view text);

// The pairs of a query as application/x-www-form-urlencoded parsing gives them, decoded.
std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view query);

// Percent-encodes a query value (application/x-www-form-urlencoded).
std::string encode_query_value(std::string_view value);

}  // namespace shell
