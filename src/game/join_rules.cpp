/*
 * Decides which join code a game receives, checking the session game's party code here and room
 * codes with valid_room_code.
 */
#include "game/join_rules.h"

#include <algorithm>

#include "rooms/room_commands.h"

namespace glimra {

bool valid_party_code(std::string_view code) {
    return code.size() == 6 && std::ranges::all_of(code, [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

std::optional<std::string> accepted_join_code(const CatalogGame& game, const std::optional<std::string>& join) {
    if (!join) return std::nullopt;
    // The session game's rule is checked first, so a game flagged both ways takes party codes
    // only.
    if (game.session_game) return valid_party_code(*join) ? join : std::nullopt;
    if (game.rooms) return valid_room_code(*join) ? join : std::nullopt;
    return std::nullopt;
}

}  // namespace glimra
