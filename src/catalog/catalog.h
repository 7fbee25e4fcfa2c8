#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace glimra {

// One built-in game: how its window is opened and which page scripts it gets.
struct CatalogGame {
    std::string_view id;     // lower-case letters; the window label is "game-" + id
    std::string_view title;  // the game window's title
    std::string_view url;    // absolute start address, built from the outside-address settings
    std::span<const std::uint8_t> icon;  // 128 x 128 PNG, 8 bits per channel
    bool session_game = false;  // the flagship game: 6-character party codes, gets the session
    bool rooms = false;         // takes room codes as the `join` query pair and reports rooms
    bool remix = false;         // runs on the Remix site
    // Page-script source from the build, inserted without escaping; never outside input.
    std::optional<std::string_view> pad_map;
    std::optional<std::string_view> adapter;
    std::optional<std::string_view> name_key;
    std::optional<std::string_view> room_open;
    std::optional<std::string_view> site_script;
};

inline constexpr std::size_t kCatalogSize = 13;

// Flagship game first; the order is fixed.
extern const std::array<CatalogGame, kCatalogSize> GAME_CATALOG;

// The first record whose id equals `id` byte for byte, or nullptr. Callers strip the
// "game-" label prefix themselves.
const CatalogGame* find_game(std::string_view id);

}  // namespace glimra
