#pragma once
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "shell/app.h"

namespace glimra {

// The catalog icon as RGBA pixels; none when the PNG does not decode.
std::optional<shell::Icon> game_icon(const CatalogGame& game);

// A game window: fullscreen on the game's URL, black behind the page, with its scripts.
shell::WindowSpec game_window_spec(const shell::App& app, const CatalogGame& game, std::string url,
                                   std::vector<shell::InitScript> scripts);

}  // namespace glimra
