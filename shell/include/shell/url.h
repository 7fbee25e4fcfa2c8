#pragma once
// The host's one URL parser. Callers use the parsed serialization, never the raw text.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

struct ParsedUrl {
    std::string scheme;  // lower case, no colon
    std::string host;    // lower case; empty for schemes without one
    std::optional<int> port;
    std::string path;
    std::string query;  // without '?'
    std::string serialization;
};

std::optional<ParsedUrl> parse_url(std::string_view text);

// "scheme://host[:port]" with the scheme's default port left out; none without a host.
std::optional<std::string> url_origin(std::string_view text);

// The form-urlencoded pairs of a query, decoded.
std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view query);

// Percent-encodes a query value (application/x-www-form-urlencoded).
std::string encode_query_value(std::string_view value);

}  // namespace shell
