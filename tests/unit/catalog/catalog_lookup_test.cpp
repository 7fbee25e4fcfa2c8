/*
 * Checks that find_game returns a pointer to the catalog record whose id equals the given bytes
 * exactly. Every near miss must give a null pointer, including case changes, padding, an embedded
 * NUL byte and a non-ASCII letter.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "catalog/catalog.h"

namespace {

using glimra::find_game;
using glimra::GAME_CATALOG;

TEST(FindGame, FindsEveryRecordByItsOwnId) {
    for (const auto& game : GAME_CATALOG) {
        EXPECT_EQ(find_game(game.id), &game) << game.id;
    }
    EXPECT_EQ(find_game("quillmar"), &GAME_CATALOG[0]);
}

TEST(FindGame, NearMissesFindNothing) {
    using namespace std::string_view_literals;
    const std::string_view misses[] = {
        "Quillmar",        "QUILLMAR",   "quillmar ",  " quillmar",  "",          "game-quillmar",
        "quillma",         "quillmarx",  "quillmar\0"sv, "kelvo\n", "brawnix-",   "game-",
        "quillmar,kelvo",  "tamsk?",     "yuvané",
    };
    for (std::string_view id : misses) {
        EXPECT_EQ(find_game(id), nullptr) << "[" << id << "] (" << id.size() << " bytes)";
    }
}

TEST(FindGame, ComparesTheGivenBytesNotATerminator) {
    constexpr std::string_view joined = "quillmarkelvo";
    // substr views carry no terminator: this one is "quillmar" with "kelvo" right after it in
    // memory, so a lookup that read up to a terminator would miss.
    EXPECT_EQ(find_game(joined.substr(0, 8)), &GAME_CATALOG[0]);
    EXPECT_EQ(find_game(joined.substr(8)), &GAME_CATALOG[1]);
    EXPECT_EQ(find_game(joined), nullptr);
}

}  // namespace
