/*
 * Checks the rules behind starting a game: one-pass placeholder filling, which join codes each
 * catalog game accepts, how a join code is added to a game address, how a player name is cleaned,
 * and the join deadline. Each test runs a table of cases through one function and prints the
 * failing input beside the mismatch.
 */
#include <gtest/gtest.h>

#include <array>

#include "catalog/catalog.h"
#include "page_scripts/fill_placeholders.h"
#include "game/game_url.h"
#include "game/join_rules.h"
#include "game/page_scripts.h"
#include "game/player_name.h"

namespace glimra {
namespace {

TEST(FillPlaceholders, OnePassEveryOccurrenceAndNothingElse) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // {A}'s value itself contains {B}, and {C} maps to an empty text, so the rows can show both
    // that inserted text is never scanned again and that a placeholder can vanish.
    const std::array fills{Fill{"{A}", "\"{B}\""}, Fill{"{B}", "'b'"}, Fill{"{C}", ""}};
    // Trace of "{{A}}": the first '{' starts no known placeholder and is copied, then "{A}"
    // matches, giving "{" + "\"{B}\"" + "}". An unknown "{D}", a lone '{' and an unclosed "{A" at
    // the end pass through untouched.
    const Case cases[] = {
        {"x = {A};", "x = \"{B}\";"},  // a value that holds a placeholder stays as it went in
        {"{B}{B} {A}{C}!", "'b''b' \"{B}\"!"},
        {"{ {A {A} {D} }", "{ {A \"{B}\" {D} }"},
        {"{{A}}", "{\"{B}\"}"},
        {"", ""},
        {"{", "{"},
        {"tail {A", "tail {A"},
    };
    for (const auto& c : cases) EXPECT_EQ(fill_placeholders(c.text, fills), c.expected) << c.text;
}

TEST(JoinRules, EachKindTakesOnlyItsOwnCodes) {
    // find_game is dereferenced without a check, so these three ids must be in the catalog.
    const CatalogGame& quillmar = *find_game("quillmar");
    const CatalogGame& vorniset = *find_game("vorniset");
    const CatalogGame& kelvo = *find_game("kelvo");
    struct Case {
        const CatalogGame& game;
        std::optional<std::string> join;
        bool accepted;
    };
    // The table pins the shapes: quillmar takes exactly six uppercase letters and digits (five,
    // seven, lowercase or a dash fail), vorniset takes codes of 4 ("x7-Q") to 96 characters but
    // not 3, 97 or a space, and kelvo takes none. A missing code is refused for every game.
    const Case cases[] = {
        {quillmar, "AB12CD", true},     {quillmar, "ab12cd", false},    {quillmar, "AB12C", false},
        {quillmar, "AB12CDE", false},   {quillmar, "AB-2CD", false},    {quillmar, "room_42", false},
        {quillmar, std::nullopt, false}, {vorniset, "room_42", true},   {vorniset, "x7-Q", true},
        {vorniset, "abc", false},       {vorniset, std::string(96, 'a'), true},
        {vorniset, std::string(97, 'a'), false},                       {vorniset, "room 42", false},
        {vorniset, "AB12CD", true},     {kelvo, "AB12CD", false},       {kelvo, "room_42", false},
    };
    for (const auto& c : cases) {
        auto code = accepted_join_code(c.game, c.join);
        EXPECT_EQ(code.has_value(), c.accepted) << c.game.id << " " << c.join.value_or("(none)");
        // An accepted code must come back unchanged, not normalised.
        if (code) {
            EXPECT_EQ(*code, *c.join);
        }
    }
}

TEST(GameUrl, JoinPairWithAndWithoutAQuery) {
    struct Case {
        const char* url;
        std::optional<std::string> code;
        const char* expected;
    };
    // The pair goes after any existing query, joined by '&' or straight after a bare '?', and
    // before the fragment. In "a#frag?x" the '?' lies inside the fragment, so a new query is
    // started before '#'. With no code the address still comes back parsed, its host lowercased.
    const Case cases[] = {
        {"https://www.glimra.example/vorniset/", "room_42", "https://www.glimra.example/vorniset/?join=room_42"},
        {"https://tamsk.example/play/?world=0", "x7-Q", "https://tamsk.example/play/?world=0&join=x7-Q"},
        {"https://tamsk.example/play/?", "x7-Q", "https://tamsk.example/play/?join=x7-Q"},
        {"https://tamsk.example/a?b=1#top", "x7-Q", "https://tamsk.example/a?b=1&join=x7-Q#top"},
        {"https://tamsk.example/a#frag?x", "x7-Q", "https://tamsk.example/a?join=x7-Q#frag?x"},
        {"https://Brawnix.EXAMPLE/index.html", std::nullopt, "https://brawnix.example/index.html"},
    };
    for (const auto& c : cases) {
        auto url = game_url(c.url, c.code);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(*url, c.expected) << c.url;
    }
    // Unparseable and empty addresses fail with the same message, whether or not a code is given.
    EXPECT_EQ(game_url("not a url", std::nullopt), std::unexpected(std::string("Bad game address")));
    EXPECT_EQ(game_url("", std::string("room_42")), std::unexpected(std::string("Bad game address")));
    // The serializer encodes what room codes never hold.
    EXPECT_EQ(append_query_pair("https://h.example/", "join", "a b&c"), "https://h.example/?join=a+b%26c");
}

TEST(PlayerName, ControlsGoWhiteSpaceIsTrimmedAndAtMost32ScalarsStay) {
    struct Case {
        std::string name;
        std::string expected;
    };
    const std::string e_acute = "\xc3\xa9";
    std::string thirty_two_e;
    for (int i = 0; i < 32; ++i) thirty_two_e += e_acute;
    // Order the cases imply: control characters (C0, DEL, C1) are removed, then White_Space is
    // trimmed from both ends, then the result is cut to 32 scalar values. Example: 31 'a' + " b"
    // is 33 scalars; the cut keeps the space and nothing trims it afterwards. A two-byte é counts
    // as one scalar, so 40 of them leave 32, which is 64 bytes.
    const Case cases[] = {
        {"  Ann\x07ie  ", "Annie"},
        {std::string(40, 'x'), std::string(32, 'x')},
        {" \t\n ", ""},
        {"", ""},
        {"\xe3\x80\x80" "Kai\xc2\xa0\xe2\x80\xa8", "Kai"},     // U+3000, U+00A0, U+2028
        {"\xc2\x85" "Bo\xc2\x9f" "b\x7f", "Bob"},              // C1 controls and DEL go first
        {"Mary Ann", "Mary Ann"},
        {std::string(31, 'a') + " b", std::string(31, 'a') + " "},  // cut, not trimmed again
        {[&] { std::string s; for (int i = 0; i < 40; ++i) s += e_acute; return s; }(), thirty_two_e},
        {"\xf0\x9f\x8e\xae" "pad", "\xf0\x9f\x8e\xae" "pad"},
        {"a\xff" "b", "a\xef\xbf\xbd" "b"},                    // a stray byte counts as U+FFFD
        {"\xe2\x80\x8b" "zw", "\xe2\x80\x8b" "zw"},            // U+200B is not White_Space
    };
    for (const auto& c : cases) EXPECT_EQ(clean_player_name(c.name), c.expected) << c.name;
}

TEST(JoinDeadline, TwoMinutesFromNowAndZeroBefore1970) {
    using namespace std::chrono;
    // A default time_point is the system_clock epoch, so each deadline is that time in whole
    // milliseconds plus 120000: 1734000000000 + 120000 = 1734000120000, and 1999 µs truncates to 1
    // ms, giving 120001. Any time before the epoch yields 0 rather than a negative number.
    const system_clock::time_point epoch{};
    EXPECT_EQ(join_deadline_ms(epoch), 120000);
    EXPECT_EQ(join_deadline_ms(epoch + microseconds(1999)), 120001);  // fractions dropped
    EXPECT_EQ(join_deadline_ms(epoch + milliseconds(1734000000000)), 1734000120000);
    EXPECT_EQ(join_deadline_ms(epoch - milliseconds(1)), 0);
    EXPECT_EQ(join_deadline_ms(epoch - hours(24 * 365)), 0);
}

}  // namespace
}  // namespace glimra
