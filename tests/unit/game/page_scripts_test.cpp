/*
 * Checks game_page_scripts, which builds the list of init scripts a game page gets. Each row is a
 * text looked up by name, may be filled with page values, and is marked for all frames or the main
 * frame only. Most tests pass their own lookup over kStandIns, whose texts each start with their
 * name and hold every placeholder. A value put into the wrong row, or a placeholder filled where
 * it should not be, then shows as a mismatch. The last test uses the build's real texts through
 * scripts::find, and another checks that outside values are JSON-encoded so they cannot end a
 * string or script.
 */
#include <gtest/gtest.h>

#include <map>

#include "catalog/catalog.h"
#include "page_scripts/fill_placeholders.h"
#include "page_scripts/host_evals.h"
#include "game/page_scripts.h"
#include "page_scripts/script_texts.h"
#include "json/host_json.h"

namespace shell {
// Lets gtest print a failing row as its frame kind and its source.
inline void PrintTo(const InitScript& script, std::ostream* out) {
    *out << (script.frames == ScriptFrames::AllFrames ? "[all] " : "[main] ") << script.source;
}
}  // namespace shell

namespace glimra {
namespace {

using shell::InitScript;
using shell::Json;
using shell::ScriptFrames;
constexpr auto All = ScriptFrames::AllFrames;
constexpr auto Main = ScriptFrames::MainFrame;

// Stand-in texts: each names itself and carries every placeholder of every row, so a fill
// that reaches the wrong row shows.
const std::string kEvery = "{VERSION}|{SESSION}|{JOIN}|{JOIN_UNTIL}|{PLAYER}|{ENGINE_DOMAIN}|{PAD}|{CONNECT}|{OPEN}|{ADAPTER}|{HOST}|{KEY}";
// std::less<> makes the map transparent, so stand_in can look up a string_view without building a
// string.
const std::map<std::string, std::string, std::less<>> kStandIns = {
    {"INIT_SCRIPT", "INIT " + kEvery},           {"GAME_SCRIPT", "GAME " + kEvery},
    {"PAD_SCRIPT", "PAD " + kEvery},             {"REMIX_PAGE_SCRIPT", "REMIX_PAGE " + kEvery},
    {"REMIX_CONNECT_SCRIPT", "REMIX_CONNECT " + kEvery}, {"REMIX_ROOM_SCRIPT", "REMIX_ROOM " + kEvery},
    {"ADAPTER_SCRIPT", "ADAPTER " + kEvery},     {"PLAYER_NAME_SCRIPT", "PLAYER_NAME " + kEvery},
};
// Has the lookup signature game_page_scripts takes. A name not in the map returns nullopt, which
// leaves that row out.
std::optional<std::string_view> stand_in(std::string_view name) {
    auto it = kStandIns.find(name);
    if (it == kStandIns.end()) return std::nullopt;
    return it->second;
}

// Fills a stand-in the way its row should: only the row's own placeholders change.
std::string expected_fill(const std::string& name, std::vector<Fill> fills) {
    // at() throws for an unknown name, so a misspelt row name fails the test instead of yielding
    // an empty text.
    return fill_placeholders(kStandIns.at(name), fills);
}

PageScriptValues sample_values() {
    PageScriptValues values;
    values.version = "0.7.3";
    // The token holds a quote, so the expected {SESSION} text shows it escaped as \".
    values.session = Json{{"address", "0xabc"}, {"career", "c1"}, {"token", "t\"ok"}};
    values.join = "AB12CD";
    // Appears unquoted as the {JOIN_UNTIL} number.
    values.join_until = 1734000120000;
    values.player_name = "Annie";
    values.host = "www.glimra.example";
    values.engine_domain = "enginecraft.example";
    return values;
}

// Builds the init row's expected fills from the game's flags. {SESSION} is filled only for session
// games, {JOIN} becomes a quoted string or null, and {PLAYER} is set only when the game has rooms
// or a name key and the name is not empty; for example, Annie gives {"name":"Annie"}.
std::vector<Fill> init_fills(const CatalogGame& game, const PageScriptValues& v) {
    bool player = (game.rooms || game.name_key) && !v.player_name.empty();
    return {{"{VERSION}", "\"0.7.3\""},
            {"{SESSION}", game.session_game ? R"({"address":"0xabc","career":"c1","token":"t\"ok"})" : "null"},
            {"{JOIN}", v.join ? "\"" + *v.join + "\"" : "null"},
            {"{JOIN_UNTIL}", std::to_string(v.join_until)},
            {"{PLAYER}", player ? R"({"name":")" + v.player_name + "\"}" : "null"},
            {"{ENGINE_DOMAIN}", "\"enginecraft.example\""}};
}

TEST(PageScripts, EveryCatalogGameGetsItsRowsInOrder) {
    // Today's catalog. "room_open" and "site_script" stand for the record's own text, as it is.
    const std::map<std::string, std::vector<std::string>> extra_rows = {
        {"kelvo", {"PAD_SCRIPT"}},
        {"morrowick", {"ADAPTER_SCRIPT"}},
        {"fennix", {"ADAPTER_SCRIPT"}},
        {"pettovan", {"REMIX_PAGE_SCRIPT", "REMIX_CONNECT_SCRIPT", "REMIX_ROOM_SCRIPT", "site_script"}},
        {"aldrune", {"REMIX_PAGE_SCRIPT", "REMIX_CONNECT_SCRIPT", "REMIX_ROOM_SCRIPT"}},
        {"orlimb", {"site_script"}},
        {"yuvane", {"site_script"}},
        {"brawnix", {"room_open", "PLAYER_NAME_SCRIPT"}},
    };
    // Every game starts with the filled init row for all frames and the unfilled game row for the
    // main frame. extra_rows lists, in order, what each named game adds after those two.
    auto values = sample_values();
    for (const auto& game : GAME_CATALOG) {
        SCOPED_TRACE(std::string(game.id));
        std::vector<InitScript> expected = {{expected_fill("INIT_SCRIPT", init_fills(game, values)), All},
                                            {kStandIns.at("GAME_SCRIPT"), Main}};
        if (auto it = extra_rows.find(std::string(game.id)); it != extra_rows.end()) {
            for (const auto& name : it->second) {
                if (name == "PAD_SCRIPT")
                    expected.push_back({expected_fill(name, {{"{PAD}", write_json(*read_json(*game.pad_map))}}), All});
                if (name == "ADAPTER_SCRIPT")
                    expected.push_back({expected_fill(name, {{"{ADAPTER}", std::string(*game.adapter)}}), All});
                if (name == "REMIX_PAGE_SCRIPT") expected.push_back({kStandIns.at(name), Main});
                if (name == "REMIX_CONNECT_SCRIPT")
                    expected.push_back({expected_fill(name, {{"{CONNECT}", "false"}}), Main});
                if (name == "REMIX_ROOM_SCRIPT")
                    expected.push_back({expected_fill(name, {{"{OPEN}", std::string(*game.room_open)}}), All});
                // site_script and room_open rows are the record's own text, unfilled, for all
                // frames.
                if (name == "site_script") expected.push_back({std::string(game.site_script.value()), All});
                if (name == "room_open") expected.push_back({std::string(game.room_open.value()), All});
                if (name == "PLAYER_NAME_SCRIPT")
                    expected.push_back({expected_fill(name, {{"{HOST}", "\"www.glimra.example\""},
                                                             {"{KEY}", "\"brawnex.username.v1\""}}),
                                        Main});
            }
        }
        EXPECT_EQ(game_page_scripts(game, values, stand_in), expected);
    }
}

TEST(PageScripts, OptionalTextsTakeTheirRowsInTheirPlaces) {
    // A made-up record with every optional text, each holding a placeholder. It shows that text
    // inserted by a fill, or taken whole, is never filled again.
    CatalogGame remix_game{.id = "remixed", .rooms = true, .remix = true,
                           .pad_map = R"( {"a": 1,  "b":[2]} )", .adapter = "({ map: {VERSION} })",
                           .name_key = "k\"ey{HOST}", .room_open = "room.open && {KEY}",
                           .site_script = "site({PAD});"};
    CatalogGame plain_room_game = remix_game;
    plain_room_game.id = "plain";
    plain_room_game.remix = false;
    // A pad map that is not valid JSON still yields a PAD row, filled with null.
    plain_room_game.pad_map = "not json";

    auto values = sample_values();
    values.join = std::nullopt;
    values.player_name = "";
    // {KEY} is the name key JSON-encoded: its quote is escaped and its {HOST} is left as text.
    const std::vector<Fill> player_fills = {{"{HOST}", "\"www.glimra.example\""}, {"{KEY}", R"("k\"ey{HOST}")"}};

    // Row order for a remix game: init, game, pad, the three remix rows, adapter, site script,
    // player name. The player-name row is present even with an empty name; only {PLAYER} in the
    // init row turns to null.
    std::vector<InitScript> remix_expected = {
        {expected_fill("INIT_SCRIPT", init_fills(remix_game, values)), All},
        {kStandIns.at("GAME_SCRIPT"), Main},
        {expected_fill("PAD_SCRIPT", {{"{PAD}", R"({"a":1,"b":[2]})"}}), All},
        {kStandIns.at("REMIX_PAGE_SCRIPT"), Main},
        {expected_fill("REMIX_CONNECT_SCRIPT", {{"{CONNECT}", "false"}}), Main},
        {expected_fill("REMIX_ROOM_SCRIPT", {{"{OPEN}", "room.open && {KEY}"}}), All},
        {expected_fill("ADAPTER_SCRIPT", {{"{ADAPTER}", "({ map: {VERSION} })"}}), All},
        {"site({PAD});", All},
        {expected_fill("PLAYER_NAME_SCRIPT", player_fills), Main},
    };
    EXPECT_EQ(game_page_scripts(remix_game, values, stand_in), remix_expected);

    // Without remix, the three remix rows give way to room_open as one row of its own, placed
    // before the adapter.
    std::vector<InitScript> plain_expected = {
        {expected_fill("INIT_SCRIPT", init_fills(plain_room_game, values)), All},
        {kStandIns.at("GAME_SCRIPT"), Main},
        {expected_fill("PAD_SCRIPT", {{"{PAD}", "null"}}), All},
        {"room.open && {KEY}", All},  // a whole room script of the build, as it is
        {expected_fill("ADAPTER_SCRIPT", {{"{ADAPTER}", "({ map: {VERSION} })"}}), All},
        {"site({PAD});", All},
        {expected_fill("PLAYER_NAME_SCRIPT", player_fills), Main},
    };
    EXPECT_EQ(game_page_scripts(plain_room_game, values, stand_in), plain_expected);

    CatalogGame remix_without_room = remix_game;
    remix_without_room.room_open = std::nullopt;
    remix_without_room.rooms = false;
    remix_without_room.name_key = std::nullopt;
    remix_without_room.pad_map = std::nullopt;
    // Dropping the room, the name key and the pad map leaves six rows: init, game, remix page,
    // remix connect, adapter and site.
    auto rows = game_page_scripts(remix_without_room, values, stand_in);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_TRUE(rows[4].source.starts_with("ADAPTER ")) << rows[4].source;
    EXPECT_EQ(rows[5].source, "site({PAD});");
}

TEST(PageScripts, OutsideTextsCanNeitherBreakNorInjectAScript) {
    const CatalogGame& vorniset = *find_game("vorniset");
    auto values = sample_values();
    values.join = std::nullopt;
    values.player_name = "</script>\"'{SESSION}\xe2\x80\xa8";
    values.version = "1\"};alert(1);//{JOIN}";
    auto rows = game_page_scripts(vorniset, values, stand_in);
    ASSERT_FALSE(rows.empty());
    auto fills = init_fills(vorniset, values);
    // fills[0] is {VERSION} and fills[4] is {PLAYER}, in init_fills order.
    fills[0].value = R"("1\"};alert(1);//{JOIN}")";
    fills[4].value = R"({"name":"\u003c/script>\"'{SESSION}\u2028"})";
    EXPECT_EQ(rows[0].source, expected_fill("INIT_SCRIPT", fills));
}

TEST(PageScripts, AScriptTheBuildDoesNotCarryIsLeftOut) {
    // A lookup that knows only INIT_SCRIPT. The "I" it returns has no placeholders, so its row
    // comes through unchanged.
    auto only_init = [](std::string_view name) -> std::optional<std::string_view> {
        if (name == "INIT_SCRIPT") return "I";
        return std::nullopt;
    };
    const CatalogGame& pettovan = *find_game("pettovan");
    // Every other build text, GAME_SCRIPT included, is missing, so those rows are dropped rather
    // than appearing empty.
    auto rows = game_page_scripts(pettovan, sample_values(), only_init);
    // The record's own site script is no build text: it stays.
    EXPECT_EQ(rows, (std::vector<InitScript>{{"I", All}, {std::string(*pettovan.site_script), All}}));
}

// The texts this build carries, as the other half of the page protocol wrote them.
TEST(CompiledScripts, CarryTheirPlaceholdersAndFillCompletely) {
    // Uses the real texts from scripts::find: both the init and game scripts must exist, and the
    // init text must hold each of the six placeholders.
    auto init = scripts::find("INIT_SCRIPT");
    auto game = scripts::find("GAME_SCRIPT");
    ASSERT_TRUE(init);
    ASSERT_TRUE(game);
    for (auto placeholder : {"{VERSION}", "{SESSION}", "{JOIN}", "{JOIN_UNTIL}", "{PLAYER}", "{ENGINE_DOMAIN}"})
        EXPECT_NE(init->find(placeholder), std::string_view::npos) << placeholder;
    // quillmar has only the two base rows. After filling, none of the placeholders is left in the
    // init row, and the game row is the text unchanged.
    auto rows = game_page_scripts(*find_game("quillmar"), sample_values(), scripts::find);
    ASSERT_EQ(rows.size(), 2u);
    for (auto placeholder : {"{VERSION}", "{SESSION}", "{JOIN}", "{JOIN_UNTIL}", "{PLAYER}", "{ENGINE_DOMAIN}"})
        EXPECT_EQ(rows[0].source.find(placeholder), std::string::npos) << placeholder;
    EXPECT_EQ(rows[1].source, *game);

    // The player-name script is the last row of the one game with a name key, filled whole.
    auto brawnix = game_page_scripts(*find_game("brawnix"), sample_values(), scripts::find);
    ASSERT_FALSE(brawnix.empty());
    const auto& named = brawnix.back();
    EXPECT_EQ(named.frames, Main);
    // The filled player-name script compares the page host with the quoted host and stores the
    // player's name under the game's key.
    EXPECT_NE(named.source.find(R"(location.hostname !== "www.glimra.example")"), std::string::npos) << named.source;
    EXPECT_NE(named.source.find(R"(setItem("brawnex.username.v1", player.name))"), std::string::npos) << named.source;

    // The evals sent into pages each check that the page hook exists before calling it. The
    // pad-hold message is posted to the page's own window with target '*'.
    EXPECT_EQ(join_eval("AB12CD"), "window.__glimraJoin && window.__glimraJoin(\"AB12CD\")");
    EXPECT_EQ(press_eval(), "window.__glimraPress && window.__glimraPress('Escape')");
    EXPECT_EQ(pad_hold_eval(true), "window.postMessage({ type: 'glimra:pad-hold', on: true }, '*')");
    EXPECT_EQ(pad_hold_eval(false), "window.postMessage({ type: 'glimra:pad-hold', on: false }, '*')");
}

}  // namespace
}  // namespace glimra
