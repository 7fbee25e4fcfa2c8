#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace glimra {

inline constexpr const char* kBadGameAddressText = "Bad game address";

// Appends key=value, form-urlencoded, to the query of a serialized URL: "?" when it has
// no query, nothing when the query is empty, "&" otherwise; a fragment stays at the end.
std::string append_query_pair(std::string_view url, std::string_view key, std::string_view value);

// The parser's serialization of a catalog address, with join=code when a room code is
// given; "Bad game address" when it does not parse.
std::expected<std::string, std::string> game_url(std::string_view catalog_url,
                                                 const std::optional<std::string>& room_code);

// The host of an address, empty when it has none or does not parse.
std::string url_host(std::string_view url);

}  // namespace glimra
