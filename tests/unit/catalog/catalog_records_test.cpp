/*
 * Pins the catalog records: their order, titles and flags against a fixed table, the single
 * player-name key, the rules that link the flags, and the shape of each id.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "catalog/catalog.h"

namespace {

using glimra::GAME_CATALOG;

struct ExpectedRecord {
    std::string_view id;
    std::string_view title;
    bool session_game;
    bool rooms;
    bool remix;
};

// Order matters: row i is compared with GAME_CATALOG[i], and the size assertion before the loop
// stops a shorter or longer catalog from being read past the end of this table.
constexpr ExpectedRecord kExpected[] = {
    {"quillmar", "QUILLMAR", true, false, false},
    {"kelvo", "Kelvo Drift", false, false, false},
    {"brisna", "Brisna Hollow", false, false, false},
    {"vorniset", "Vorniset", false, true, false},
    {"pettovan", "Pettovan Bites", false, true, true},
    {"aldrune", "Aldrune", false, true, true},
    {"morrowick", "Morrowick Halt", false, false, false},
    {"fennix", "Fennix Trail", false, false, false},
    {"vessaly", "Vessaly Oath", false, false, false},
    {"orlimb", "Orlimb Station", false, false, false},
    {"tamsk", "Tamsk", false, false, false},
    {"yuvane", "Yuvane Dusk", false, false, false},
    {"brawnix", "Brawnix Arena", false, true, false},
};

TEST(GameCatalog, RecordsInOrderWithTheirTitlesAndFlags) {
    ASSERT_EQ(GAME_CATALOG.size(), std::size(kExpected));
    for (std::size_t i = 0; i < GAME_CATALOG.size(); ++i) {
        const auto& game = GAME_CATALOG[i];
        const auto& want = kExpected[i];
        SCOPED_TRACE(std::string(want.id));
        EXPECT_EQ(game.id, want.id);
        EXPECT_EQ(game.title, want.title);
        EXPECT_EQ(game.session_game, want.session_game);
        EXPECT_EQ(game.rooms, want.rooms);
        EXPECT_EQ(game.remix, want.remix);
    }
}

TEST(GameCatalog, OnlyBrawnixNamesAPlayerNameKey) {
    for (const auto& game : GAME_CATALOG) {
        SCOPED_TRACE(std::string(game.id));
        if (game.id == "brawnix") {
            ASSERT_TRUE(game.name_key.has_value());
            EXPECT_EQ(*game.name_key, "brawnex.username.v1");
        } else {
            EXPECT_FALSE(game.name_key.has_value());
        }
    }
}

TEST(GameCatalog, FlagsAndTextsAgree) {
    int session_games = 0;
    for (const auto& game : GAME_CATALOG) {
        SCOPED_TRACE(std::string(game.id));
        // room_open is an optional text, so any record that carries one must also have the rooms
        // flag.
        if (game.room_open) {
            EXPECT_TRUE(game.rooms) << "a room script without rooms is never injected";
        }
        EXPECT_FALSE(game.session_game && game.rooms) << "a game takes one kind of join code";
        if (game.session_game) ++session_games;
    }
    // Exactly one session game, and it must sit at index 0.
    EXPECT_EQ(session_games, 1);
    EXPECT_TRUE(GAME_CATALOG[0].session_game) << "the flagship game comes first";
}

TEST(GameCatalog, IdsAreUniqueLowerCaseLettersUsableInLabels) {
    std::set<std::string_view> seen;
    for (const auto& game : GAME_CATALOG) {
        SCOPED_TRACE(std::string(game.id));
        EXPECT_FALSE(game.id.empty());
        // Only ASCII a to z pass; digits, hyphens, capitals and non-ASCII bytes each fail.
        for (char c : game.id) EXPECT_TRUE(c >= 'a' && c <= 'z') << "character " << int(c);
        // insert reports false for an id already in the set, which catches a repeat anywhere in
        // the catalog.
        EXPECT_TRUE(seen.insert(game.id).second) << "duplicate id";
    }
}

}  // namespace
