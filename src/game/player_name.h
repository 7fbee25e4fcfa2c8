#pragma once
#include <string>
#include <string_view>

namespace glimra {

inline constexpr std::size_t kPlayerNameScalars = 32;

// The name a game page gets: control characters (below U+0020, U+007F to U+009F) removed,
// Unicode White_Space trimmed at both ends, then the first 32 scalar values. Bytes that
// are not UTF-8 count as U+FFFD.
std::string clean_player_name(std::string_view name);

}  // namespace glimra
