/*
 * Tests room codes, score records, the game window list and fullscreen requests from game windows.
 * The plain tests check valid_room_code and make_score_run directly. The RoomCommands fixture
 * calls commands from game windows it builds when they are missing, and reads back room codes and
 * the window manager operations recorded by the backend. The fullscreen tests rely on the host
 * merging requests and applying at most one state change per kFullscreenInterval, measured against
 * elapsed time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "rooms/fullscreen_pacing.h"
#include "rooms/room_commands.h"
#include "host_fixture.h"
#include "json/host_json.h"

namespace glimra {
namespace {

using testing::HostFixture;
using shell::Json;

TEST(RoomCode, Rule) {
    struct Case {
        std::string code;
        bool valid;
    };
    // Valid codes have 4 to 96 characters, each a letter, digit, '-' or '_'. So "abc" is too
    // short, 97 characters is too long, and spaces, dots, non-ASCII bytes, a newline or an
    // embedded NUL are refused.
    const Case cases[] = {
        {"abcd", true},          {std::string(96, 'Z'), true}, {"A-b_9", true},
        {"abc", false},          {"", false},                  {std::string(97, 'a'), false},
        {"ab cd", false},        {"ab.cd", false},             {"caf\xc3\xa9", false},
        {"abcd\n", false},       {std::string("ab\0cd", 5), false},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_room_code(c.code), c.valid) << c.code;
}

TEST(ScoreRun, BytesForAnyResult) {
    struct Case {
        const char* result;
        const char* bytes;
    };
    // Each output has the same six keys in sorted order, with game filled in and numbers written
    // as doubles. Numbers keep only their whole part: 12.7 gives 12.0 and 2.999 gives 2.0.
    // Negatives, strings, missing keys and any result that is not an object give 0.0, and unknown
    // keys are dropped.
    const Case cases[] = {
        {R"({"score":12.7,"kills":-3,"time":"40"})",
         R"({"amt":0.0,"game":"orlimb","kills":0.0,"place":0.0,"score":12.0,"time":0.0})"},
        {"null", R"({"amt":0.0,"game":"orlimb","kills":0.0,"place":0.0,"score":0.0,"time":0.0})"},
        {"[1,2]", R"({"amt":0.0,"game":"orlimb","kills":0.0,"place":0.0,"score":0.0,"time":0.0})"},
        {"7", R"({"amt":0.0,"game":"orlimb","kills":0.0,"place":0.0,"score":0.0,"time":0.0})"},
        {R"({"score":1.5e3,"amt":3,"place":2.999,"time":0,"kills":-0.0,"extra":1})",
         R"({"amt":3.0,"game":"orlimb","kills":0.0,"place":2.0,"score":1500.0,"time":0.0})"},
    };
    for (const auto& c : cases) {
        Json run = make_score_run("orlimb", Json::parse(c.result));
        EXPECT_EQ(write_json(run), c.bytes) << c.result;
    }
    // A very large score keeps its exact value through writing and parsing again.
    Json huge = make_score_run("orlimb", Json::parse(R"({"score":1e300})"));
    EXPECT_EQ(Json::parse(write_json(huge))["score"].get<double>(), 1e300);
}

class RoomCommands : public HostFixture {
protected:
    Json rooms() { return call("main", "app://localhost/index.html", "game_rooms"); }
    Json set(const std::string& label, const Json& code) {
        ensure(label);
        return call(label, frame_of(label), "set_room", {{"code", code}});
    }
    // The window is built only if it is missing, so repeated calls reuse the same window.
    void ensure(const std::string& label) {
        if (!window_state(label))
            ASSERT_TRUE(app_->build_window(
                {.label = label, .content = shell::WindowContent::external(frame_of(label))}));
    }
    // Every window calls from the same frame address, whatever its label.
    static std::string frame_of(const std::string&) { return "app://localhost/index.html"; }
    void until_fullscreen(const std::string& label, bool on) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polls every 5 ms for up to 10 seconds, since fullscreen changes are applied later by the
        // loop; the assert fails if the state never arrives.
        while (window_state(label)->fullscreen != on && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(window_state(label)->fullscreen, on);
    }
};

TEST_F(RoomCommands, RecordsReplacesAndRemovesRoomsOnlyForRoomGames) {
    start();
    EXPECT_EQ(rooms(), (Json{{"ok", true}, {"value", Json::object()}}));
    // The second code replaces the first. Codes from the flagship or from an unknown game are not
    // stored as rooms.
    EXPECT_EQ(set("game-vorniset", "ROOM-1"), (Json{{"ok", true}, {"value", nullptr}}));
    set("game-vorniset", "ROOM-2");
    set("game-quillmar", "ABCDEF");  // the flagship takes party codes, not rooms
    set("game-nosuchgame", "ROOM-3");
    EXPECT_EQ(rooms()["value"], (Json{{"vorniset", "ROOM-2"}}));
    set("game-vorniset", "");
    EXPECT_EQ(rooms()["value"], Json::object());
    set("game-brawnix", "abc");
    EXPECT_EQ(rooms()["value"], Json::object());
}

TEST_F(RoomCommands, GamesOpenListsEveryGameWindow) {
    start();
    EXPECT_EQ(call("main", "app://localhost/", "games_open")["value"], Json::array());
    ensure("game-tamsk");
    // The id is whatever follows "game-", so "game-" lists an empty id, and "gamex" is not a game
    // window.
    ensure("game-");
    ensure("gamex");
    auto open = call("main", "app://localhost/", "games_open")["value"];
    std::vector<std::string> ids = open.get<std::vector<std::string>>();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"", "tamsk"}));
}

TEST_F(RoomCommands, ScoresGoToMainOnlyFromScoringGames) {
    start();
    // Main listens for score events, so each score forwarded to main appears as one more script
    // evaluated there.
    ASSERT_TRUE(call("main", "app://localhost/", "shell:event|listen", {{"event", "glimra://score"}})["ok"]);
    auto main_evals = [&] { return window_state("main")->evals.size(); };
    ensure("game-orlimb");
    ensure("game-quillmar");
    call("game-orlimb", frame_of(""), "report_score", {{"result", {{"score", 5}}}});
    settle();
    EXPECT_EQ(main_evals(), 1u);
    call("game-quillmar", frame_of(""), "report_score", {{"result", {{"score", 5}}}});
    settle();
    EXPECT_EQ(main_evals(), 1u);
    auto missing = call("game-orlimb", frame_of(""), "report_score", Json::object());
    EXPECT_FALSE(missing["ok"].get<bool>());
    EXPECT_NE(missing["error"].get<std::string>().find("result"), std::string::npos);
}

TEST_F(RoomCommands, SetFullscreenFalseAlsoMaximizes) {
    start();
    ensure("game-tamsk");
    call("game-tamsk", frame_of(""), "set_fullscreen", {{"on", true}});
    until_fullscreen("game-tamsk", true);
    // Turning fullscreen on leaves the window unmaximized; turning it off also maximizes it.
    EXPECT_FALSE(window_state("game-tamsk")->maximized);
    call("game-tamsk", frame_of(""), "set_fullscreen", {{"on", false}});
    until_fullscreen("game-tamsk", false);
    EXPECT_TRUE(window_state("game-tamsk")->maximized);
}

// The window manager's changes of one window: fullscreen-on, fullscreen-off and maximize.
std::vector<std::string> fullscreen_changes(const std::vector<std::string>& operations, const std::string& label) {
    // Keeps only the operation name before the first space, for exact matches on this label, so a
    // window with a longer label is not counted.
    std::vector<std::string> changes;
    for (const auto& op : operations)
        if (op == "fullscreen-on " + label || op == "fullscreen-off " + label || op == "maximize " + label)
            changes.push_back(op.substr(0, op.find(' ')));
    return changes;
}

TEST_F(RoomCommands, SetFullscreenActsOnlyOnAChangeOfState) {
    start();
    ensure("game-tamsk");
    // The window starts windowed, so twenty requests for windowed change nothing.
    for (int i = 0; i < 20; ++i) call("game-tamsk", frame_of(""), "set_fullscreen", {{"on", false}});
    std::this_thread::sleep_for(2 * kFullscreenInterval);
    settle();
    // The window was windowed already: nothing reached the window manager.
    EXPECT_EQ(fullscreen_changes(operations(), "game-tamsk"), std::vector<std::string>{});
}

TEST_F(RoomCommands, RequestsCloseTogetherAreMergedAndTheLastOneWins) {
    start();
    ensure("game-tamsk");
    struct Case {
        std::vector<bool> asked;
        bool last;
    };
    // Each run of requests comes at once; the window starts windowed.
    const Case cases[] = {
        {{true, false, true, false, true}, true},
        {{false, true, false}, false},
        {{true, false, true, false, true, false, true, false}, false},
    };
    for (const auto& c : cases) {
        const auto before = operations().size();
        const auto started = std::chrono::steady_clock::now();
        for (bool on : c.asked) call("game-tamsk", frame_of(""), "set_fullscreen", {{"on", on}});
        until_fullscreen("game-tamsk", c.last);
        // Past the interval: no change is still to come.
        std::this_thread::sleep_for(2 * kFullscreenInterval);
        settle();
        const auto elapsed = std::chrono::steady_clock::now() - started;
        auto ops = operations();
        // Only the operations recorded since this case began are counted, with the offset cast to
        // the iterator's signed type.
        auto changes = fullscreen_changes({ops.begin() + static_cast<long>(before), ops.end()}, "game-tamsk");
        std::size_t state_changes = 0;
        // Maximize comes along with fullscreen-off, so only fullscreen-on and fullscreen-off count
        // as state changes.
        for (const auto& change : changes) state_changes += change != "maximize";
        // At most one change per interval, and never more than the requests asked.
        const auto intervals = static_cast<std::size_t>(elapsed / kFullscreenInterval);
        EXPECT_LE(state_changes, std::min(c.asked.size(), intervals + 1));
        EXPECT_EQ(window_state("game-tamsk")->fullscreen, c.last);
    }
}

// A busy window manager reports a change late: the state read back is still the one before the
// change last asked. A request for the opposite of that last one still goes through.
TEST_F(RoomCommands, AStateReportedLateNeverSkipsTheLastRequest) {
    start();
    ensure("game-tamsk");
    for (bool last : {false, true}) {
        call("game-tamsk", frame_of(""), "set_fullscreen", {{"on", !last}});
        until_fullscreen("game-tamsk", !last);
        {
            // The report of the change before arrives now.
            std::lock_guard lock(record_->mutex);
            // Writing the record directly makes the state read back already equal the coming
            // request, although the host's last change went the other way.
            record_->windows["game-tamsk"].fullscreen = last;
        }
        const auto before = operations().size();
        call("game-tamsk", frame_of(""), "set_fullscreen", {{"on", last}});
        std::this_thread::sleep_for(2 * kFullscreenInterval);
        settle();
        auto ops = operations();
        auto changes = fullscreen_changes({ops.begin() + static_cast<long>(before), ops.end()}, "game-tamsk");
        // For last false: the window was turned on, now reads as off, and a request for off must
        // still send fullscreen-off.
        EXPECT_NE(std::find(changes.begin(), changes.end(), last ? "fullscreen-on" : "fullscreen-off"), changes.end())
            << "asked " << last << ", got " << ::testing::PrintToString(changes);
    }
}

TEST_F(RoomCommands, AFloodOfRequestsReachesTheWindowManagerAFewTimesASecond) {
    start();
    ensure("game-tamsk");
    const auto started = std::chrono::steady_clock::now();
    bool on = false;
    // Toggles as fast as calls return for one second; on ends as the last state asked for.
    while (std::chrono::steady_clock::now() - started < std::chrono::seconds(1)) {
        on = !on;
        call("game-tamsk", frame_of(""), "set_fullscreen", {{"on", on}});
    }
    until_fullscreen("game-tamsk", on);
    std::this_thread::sleep_for(2 * kFullscreenInterval);
    settle();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    std::size_t state_changes = 0;
    for (const auto& change : fullscreen_changes(operations(), "game-tamsk")) state_changes += change != "maximize";
    // At most one state change per elapsed interval plus one, at least one change, and the final
    // state is the last one asked for.
    EXPECT_LE(state_changes, static_cast<std::size_t>(elapsed / kFullscreenInterval) + 1);
    EXPECT_GE(state_changes, 1u);
    EXPECT_EQ(window_state("game-tamsk")->fullscreen, on);
}

TEST_F(RoomCommands, AChangeWaitingForAClosedWindowIsDropped) {
    start();
    ensure("game-tamsk");
    call("game-tamsk", frame_of(""), "set_fullscreen", {{"on", true}});
    until_fullscreen("game-tamsk", true);
    std::this_thread::sleep_for(2 * kFullscreenInterval);
    // The off request, coming after a quiet interval, applies at once; the on request just after
    // it has to wait for the next interval.
    call("game-tamsk", frame_of(""), "set_fullscreen", {{"on", false}});  // at once
    call("game-tamsk", frame_of(""), "set_fullscreen", {{"on", true}});   // waits for the interval
    backend_->user_close("game-tamsk");
    ensure("game-tamsk");  // a new window under the same label
    std::this_thread::sleep_for(2 * kFullscreenInterval);
    settle();
    EXPECT_FALSE(window_state("game-tamsk")->fullscreen);
    auto ops = operations();
    // The reverse search finds the last create for this label, and base() points just past it. If
    // no create is found, the range starts at the beginning of the list.
    auto rebuilt = std::find(ops.rbegin(), ops.rend(), "create game-tamsk").base();
    EXPECT_EQ(fullscreen_changes({rebuilt, ops.end()}, "game-tamsk"), std::vector<std::string>{});
}

}  // namespace
}  // namespace glimra
