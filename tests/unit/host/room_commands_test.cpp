#include <gtest/gtest.h>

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
    void ensure(const std::string& label) {
        if (!window_state(label))
            ASSERT_TRUE(app_->build_window(
                {.label = label, .content = shell::WindowContent::external(frame_of(label))}));
    }
    static std::string frame_of(const std::string&) { return "app://localhost/index.html"; }
};

TEST_F(RoomCommands, RecordsReplacesAndRemovesRoomsOnlyForRoomGames) {
    start();
    EXPECT_EQ(rooms(), (Json{{"ok", true}, {"value", Json::object()}}));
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
    ensure("game-");
    ensure("gamex");
    auto open = call("main", "app://localhost/", "games_open")["value"];
    std::vector<std::string> ids = open.get<std::vector<std::string>>();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"", "tamsk"}));
}

TEST_F(RoomCommands, ScoresGoToMainOnlyFromScoringGames) {
    start();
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
    EXPECT_TRUE(window_state("game-tamsk")->fullscreen);
    EXPECT_FALSE(window_state("game-tamsk")->maximized);
    call("game-tamsk", frame_of(""), "set_fullscreen", {{"on", false}});
    EXPECT_FALSE(window_state("game-tamsk")->fullscreen);
    EXPECT_TRUE(window_state("game-tamsk")->maximized);
}

}  // namespace
}  // namespace glimra
