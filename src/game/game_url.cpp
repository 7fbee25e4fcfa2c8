/*
 * Builds the address a game window opens: the catalog URL as the URL parser serializes it, with a
 * join pair put into the query ahead of any fragment, plus a helper that reads an address's host.
 */
#include "game/game_url.h"

#include "shell/url.h"

namespace glimra {

std::string append_query_pair(std::string_view url, std::string_view key, std::string_view value) {
    // Splitting at the first "#" keeps the fragment last: for "a?x=1#top" the head is "a?x=1",
    // "&join=C" follows, then "#top".
    std::string_view head = url.substr(0, url.find('#'));
    std::string_view fragment = url.substr(head.size());
    std::string out(head);
    std::size_t question = head.find('?');
    if (question == std::string_view::npos)
        out += '?';
    else if (question + 1 != head.size())
        out += '&';
    out += shell::encode_query_value(key);
    out += '=';
    out += shell::encode_query_value(value);
    out += fragment;
    return out;
}

std::expected<std::string, std::string> game_url(std::string_view catalog_url,
                                                 const std::optional<std::string>& room_code) {
    auto parsed = shell::parse_url(catalog_url);
    if (!parsed) return std::unexpected(std::string(kBadGameAddressText));
    if (!room_code) return parsed->serialization;
    // Loaded again through the parser, so the window gets the parser's form of the result.
    auto joined = shell::parse_url(append_query_pair(parsed->serialization, "join", *room_code));
    if (!joined) return std::unexpected(std::string(kBadGameAddressText));
    return joined->serialization;
}

std::string url_host(std::string_view url) {
    auto parsed = shell::parse_url(url);
    return parsed ? parsed->host : std::string();
}

}  // namespace glimra
