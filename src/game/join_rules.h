#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "catalog/catalog.h"

namespace glimra {

// The flagship game's party code: exactly 6 characters of A-Z and 0-9.
bool valid_party_code(std::string_view code);

// The join code as the game's kind takes it: a party code for the session game, a room
// code for a room game, nothing for any other. A code that breaks the rule is dropped.
std::optional<std::string> accepted_join_code(const CatalogGame& game, const std::optional<std::string>& join);

}  // namespace glimra
