/*
 * Scans in catalog order; the result points into static storage lasting the whole run.
 */
#include "catalog/catalog.h"

namespace glimra {

const CatalogGame* find_game(std::string_view id) {
    for (const CatalogGame& game : GAME_CATALOG) {
        if (game.id == id) return &game;
    }
    return nullptr;
}

}  // namespace glimra
