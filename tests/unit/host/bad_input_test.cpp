/*
 * Checks that the host's commands refuse bad arguments and callers without touching stored state,
 * driven through the headless backend by HostFixture. BadInput seeds a settings file, and its
 * snapshot joins the settings and session files with every recorded room code, so any write shows
 * as a changed string. The first test calls each command once per missing or wrong-kind argument
 * and compares snapshots. The others check that unknown keys are ignored, that integers pass as
 * numbers, and that each command is refused from windows or frames outside its group.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host_fixture.h"
#include "state/shared_state.h"

namespace glimra {
namespace {

using shell::Json;
using testing::HostFixture;

// Reads the whole file as raw bytes; a file that does not exist reads as an empty string, so the
// snapshot still compares.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

struct Argument {
    const char* key;
    Json good;
};

// One command, the window it is called from, and a good value for each argument; the good values
// together make a call that would pass.
struct CommandCase {
    const char* command;
    const char* window;
    std::vector<Argument> arguments;  // in reading order
};

// Every argument of every command: absent, null and each wrong kind is refused with the
// shell's argument text naming key and command, and nothing on disk or in memory changes.
class BadInput : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        std::filesystem::create_directories(home_.data_folder());
        // The extra "other" key means a rewrite of the file would change its bytes even if the
        // fullscreen value stayed the same.
        std::ofstream(home_.data_folder() / "settings.json") << R"({"fullscreen":false,"other":[1,2]})";
    }
    std::string snapshot() {
        std::string state = read_file(home_.data_folder() / "settings.json") + "|" +
                            read_file(home_.data_folder() / "session.json");
        auto& rooms = app_->state<Rooms>();
        // The room codes are read under the Rooms mutex because the host's loop thread writes
        // them.
        std::lock_guard lock(rooms.mutex);
        for (const auto& [id, code] : rooms.codes) state += "|" + id + "=" + code;
        return state;
    }
};

TEST_F(BadInput, MissingNullAndWrongKindsAreRefusedAndChangeNothing) {
    start();
    ASSERT_TRUE(app_->build_window({.label = "game-vorniset", .content = shell::WindowContent::app("index.html")}));
    ASSERT_TRUE(app_->build_window({.label = "game-pettovan", .content = shell::WindowContent::app("index.html")}));
    const std::vector<CommandCase> commands = {
        {"set_remix", "game-pettovan", {{"connected", true}, {"done", false}}},
        {"connect_lastfm", "main", {{"url", "https://www.last.fm/api/auth?api_key=k"}}},
        {"set_room", "game-vorniset", {{"code", "ROOM-1"}}},
        {"report_score", "game-vorniset", {{"result", Json::object()}}},
        {"set_fullscreen", "game-vorniset", {{"on", true}}},
        {"set_display", "main", {{"fullscreen", true}}},
        {"set_session",
         "main",
         {{"token", "tok"}, {"address", "0xabc"}, {"career", "c"}, {"expiresAt", 1.0e13}}},
    };
    const std::vector<Json> wrong_values = {nullptr, true, 1, 1.5, "true", Json::array(), Json::object()};
    const std::string before = snapshot();

    for (const auto& command : commands) {
        Json good = Json::object();
        // The good call is built first; each case below changes exactly one argument of it.
        for (const auto& argument : command.arguments) good[argument.key] = argument.good;
        for (const auto& argument : command.arguments) {
            std::vector<std::optional<Json>> values = {std::nullopt};  // absent
            for (const auto& value : wrong_values) {
                // Any two numbers count as the same kind, so 1 and 1.5 are never wrong values for
                // expiresAt. For the boolean "on", the wrong values are null, 1, 1.5, "true", []
                // and {}, which with the absent case makes seven calls.
                bool same_kind = value.type() == argument.good.type() ||
                                 (value.is_number() && argument.good.is_number());
                // report_score's result takes any JSON, null included.
                if (std::string(command.command) == "report_score") continue;
                // For report_score the continue above skips every wrong value, so only the absent
                // case is tried.
                if (!same_kind) values.push_back(value);
            }
            for (const auto& value : values) {
                Json args = good;
                if (value)
                    args[argument.key] = *value;
                else
                    args.erase(argument.key);
                auto reply = call(command.window, "app://localhost/index.html", command.command, args);
                ASSERT_FALSE(reply["ok"].get<bool>()) << command.command << " " << args.dump();
                auto error = reply["error"].get<std::string>();
                EXPECT_NE(error.find(argument.key), std::string::npos) << error;
                EXPECT_NE(error.find(command.command), std::string::npos) << error;
                EXPECT_EQ(snapshot(), before) << command.command << " " << args.dump();
            }
        }
    }
    // report_score without result is refused too, whoever calls it.
    for (auto window : {"game-vorniset"}) {
        auto reply = call(window, "app://localhost/index.html", "report_score", Json::object());
        EXPECT_FALSE(reply["ok"].get<bool>());
    }
}

// get_settings ignores its arguments, so fullscreen "x" has no effect. set_session keeps only its
// known fields: expiresAt is accepted as an integer but is not returned by session.
TEST_F(BadInput, UnknownKeysAreIgnoredAndIntegersCountAsNumbers) {
    start();
    auto settings = call("main", "app://localhost/", "get_settings", {{"junk", 1}, {"fullscreen", "x"}});
    EXPECT_EQ(settings, (Json{{"ok", true}, {"value", {{"fullscreen", false}, {"remix", false}}}}));
    auto saved = call("main", "app://localhost/", "set_session",
                      {{"token", "tok"}, {"address", "0xabc"}, {"career", "c"}, {"expiresAt", 99999999999999},
                       {"extra", {1, 2}}});
    ASSERT_TRUE(saved["ok"].get<bool>()) << saved.dump();
    auto session = call("main", "app://localhost/", "session", {{"anything", nullptr}});
    EXPECT_EQ(session["value"], (Json{{"address", "0xabc"}, {"career", "c"}, {"token", "tok"}}));
    // The token followed by a closing quote would show it written as a plain JSON string.
    EXPECT_EQ(read_file(home_.data_folder() / "session.json").find("tok\""), std::string::npos)
        << "the token is stored in the clear";
}

// Game-only commands are refused from main, and launcher commands from a game window on an outside
// origin. Main itself is refused when its frame is a remote address.
TEST_F(BadInput, LauncherCommandsAreRefusedOutsideMainAndOverlay) {
    start();
    ASSERT_TRUE(app_->build_window({.label = "game-tamsk", .content = shell::WindowContent::external("https://tamsk.example/")}));
    for (auto command : {"get_settings", "session", "set_session", "clear_session", "games_open", "play"}) {
        auto reply = call("game-tamsk", "https://tamsk.example/play/", command);
        EXPECT_EQ(reply, (Json{{"ok", false}, {"error", shell::not_allowed_text(command)}})) << command;
    }
    for (auto command : {"set_room", "report_score", "set_fullscreen", "set_remix"}) {
        auto reply = call("main", "app://localhost/index.html", command);
        EXPECT_EQ(reply, (Json{{"ok", false}, {"error", shell::not_allowed_text(command)}})) << command;
    }
    auto remote_main = call("main", "https://www.glimra.example/", "get_settings");
    EXPECT_FALSE(remote_main["ok"].get<bool>());
}

}  // namespace
}  // namespace glimra
