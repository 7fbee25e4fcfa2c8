/*
 * Tests the host's play and exit_game calls: opening catalog games in windows, join codes, the
 * stored session, bringing an open window forward, replace, argument errors and failed builds.
 * Every test calls start() first, then issues calls through play, from_main or call, and reads the
 * results back through window_state, active_game and the backend's operation log. The log is
 * sliced with mark() and operations_since, so a test checks only the steps one call took and their
 * order. play_and_expect_scripts is the shared check that a new window got the page scripts the
 * compiler would build for the same values.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "catalog/catalog.h"
#include "game/game_url.h"
#include "page_scripts/host_evals.h"
#include "game/page_scripts.h"
#include "page_scripts/remix_scripts.h"
#include "page_scripts/script_texts.h"
#include "game_host.h"
#include "glimra/addresses.h"
#include "shell/args.h"
#include "shell/assets.h"
#include "shell/url.h"

namespace glimra {
namespace {

using shell::Json;
using testing::GameHost;

// The reply every successful call gives: ok with a null value, so a whole reply can be compared at
// once.
const Json kNull = Json{{"ok", true}, {"value", nullptr}};
// Builds the failure reply, so an expected error compares against the call's full JSON and not
// only its text.
Json refused(const std::string& error) { return Json{{"ok", false}, {"error", error}}; }

// Wall-clock milliseconds, used to bracket a call so the join deadline it computed can be searched
// for.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Runs a URL through the shell's parser so it compares equal to the location the window stores;
// the result is dereferenced unchecked, so the URL must parse.
std::string serialized(std::string_view url) { return shell::parse_url(url)->serialization; }

// Gives the index of the first matching operation, or -1 when it is absent, so order checks can
// compare positions.
std::ptrdiff_t position_of(const std::vector<std::string>& ops, const std::string& op) {
    auto it = std::find(ops.begin(), ops.end(), op);
    return it == ops.end() ? -1 : it - ops.begin();
}

class Play : public GameHost {
protected:
    // Plays from main and checks the new window's scripts against the compiled texts filled
    // with these values, for a join deadline taken while the call ran.
    void play_and_expect_scripts(const Json& args, PageScriptValues values) {
        // The join deadline was taken at some millisecond between before and after.
        std::int64_t before = now_ms();
        ASSERT_EQ(play(args), kNull) << args.dump();
        std::int64_t after = now_ms();
        const CatalogGame& game = *find_game(args["game"].get<std::string>());
        auto state = window_state("game-" + std::string(game.id));
        ASSERT_TRUE(state);
        // These values come from the host and window, not from the call's arguments, so callers
        // set only the fields of their case.
        values.version = "0.7.3";
        values.host = url_host(state->spec.content.location);
        values.engine_domain = std::string(addresses::engine_domain);
        values.remix_site = remix_site_host();
        bool matched = false;
        // Tries each millisecond in the bracket until one matches; for before 1000 and after 1002,
        // join_until tries 1000, 1001 and 1002, each plus kJoinWindowMs.
        for (std::int64_t t = before; t <= after && !matched; ++t) {
            values.join_until = t + kJoinWindowMs;
            matched = state->spec.init_scripts == game_page_scripts(game, values, scripts::find);
        }
        EXPECT_TRUE(matched) << args.dump() << "\n" << state->spec.init_scripts.front().source.substr(0, 600);
    }
};

TEST_F(Play, OpensEveryCatalogGameInItsOwnFullscreenWindow) {
    start();
    for (const auto& game : GAME_CATALOG) {
        const std::string label = "game-" + std::string(game.id);
        SCOPED_TRACE(label);
        PageScriptValues values;
        values.player_name = "Annie";
        // The name has spaces and a control character; the expected player_name "Annie" shows both
        // are removed.
        play_and_expect_scripts({{"game", game.id}, {"join", nullptr}, {"name", "  Ann\x07ie  "}}, values);
        auto state = window_state(label);
        ASSERT_TRUE(state);
        const auto& spec = state->spec;
        EXPECT_EQ(spec.label, label);
        EXPECT_EQ(spec.content, shell::WindowContent::external(serialized(game.url)));
        EXPECT_EQ(spec.title, game.title);
        EXPECT_EQ(spec.inner_size, (shell::LogicalSize{1600, 900}));
        EXPECT_EQ(spec.min_inner_size, (shell::LogicalSize{960, 540}));
        EXPECT_TRUE(spec.fullscreen && spec.centered && spec.devtools);
        EXPECT_EQ(spec.window_background, (shell::Rgba{0, 0, 0, 255}));
        EXPECT_EQ(spec.webview_background, (shell::Rgba{0, 0, 0, 255}));
        EXPECT_EQ(spec.theme, shell::Theme::Dark);
        EXPECT_TRUE(spec.visible && spec.focused && spec.decorated && spec.resizable && spec.minimizable &&
                    spec.maximizable && spec.closable);
        EXPECT_FALSE(spec.always_on_top || spec.skip_taskbar || spec.transparent || spec.maximized);
        EXPECT_FALSE(spec.position || spec.outer_size || spec.user_agent);
        ASSERT_TRUE(spec.icon);
        EXPECT_EQ(spec.icon->width, 128);
        EXPECT_EQ(spec.icon->height, 128);
        EXPECT_EQ(spec.icon, *shell::decode_png_icon(game.icon));
        // A newly opened game becomes the active game.
        EXPECT_EQ(active_game(), label);

        // Its pop-up policy is the game one: a sized pop-up opens, the rest goes to the browser.
        auto sized = backend_->new_window_request(
            label, {.url = "https://www.glimra.example/auth", .size = shell::LogicalSize{500, 600}});
        EXPECT_EQ(sized, shell::NewWindowAnswer::Allow);
        auto plain = backend_->new_window_request(label, {.url = "https://news.example/", .user_gesture = true});
        EXPECT_EQ(plain, shell::NewWindowAnswer::Deny);
    }
    // record_ is shared with the backend, so it is read under its mutex.
    std::lock_guard lock(record_->mutex);
    // One browser URL per catalog game shows each denied pop-up went to the browser and the
    // allowed one did not.
    EXPECT_EQ(record_->opened_urls, std::vector<std::string>(GAME_CATALOG.size(), "https://news.example/"));
}

TEST_F(Play, JoinCodesFollowTheGamesRules) {
    start();
    struct Case {
        const char* game;
        const char* join;
        std::optional<std::string> accepted;
        const char* url_tail;
    };
    // accepted is the code the page scripts should get, nullopt when it is rejected; url_tail
    // shows where an accepted code lands. quillmar takes six uppercase letters and digits but
    // keeps /play; vorniset and brawnix put the code in the query; kelvo drops it.
    const Case cases[] = {
        {"quillmar", "AB12CD", "AB12CD", "/play"},      {"quillmar", "ab12cd", std::nullopt, "/play"},
        {"quillmar", "AB12CDE", std::nullopt, "/play"}, {"vorniset", "room_42", "room_42", "/vorniset/?join=room_42"},
        {"vorniset", "abc", std::nullopt, "/vorniset/"}, {"kelvo", "AB12CD", std::nullopt, "/play/7310442156"},
        {"brawnix", "x7-Q", "x7-Q", "/index.html?join=x7-Q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.game) + " " + c.join);
        PageScriptValues values;
        values.join = c.accepted;
        play_and_expect_scripts({{"game", c.game}, {"join", c.join}}, values);
        std::string label = std::string("game-") + c.game;
        EXPECT_TRUE(window_state(label)->spec.content.location.ends_with(c.url_tail))
            << window_state(label)->spec.content.location;
        // Closing and settling make the next case of the same game open a fresh window instead of
        // bringing this one forward.
        backend_->user_close(label);
        settle();
    }
}

TEST_F(Play, TheFlagshipAloneGetsTheStoredSession) {
    start();
    auto saved = from_main("set_session", {{"token", "tok"}, {"address", "0xabc"}, {"career", "c1"},
                                           {"expiresAt", 99999999999999.0}});
    ASSERT_EQ(saved, kNull) << saved.dump();
    PageScriptValues flagship;
    // The flagship's scripts get the stored session's address, career and token; expiresAt is not
    // passed on.
    flagship.session = Json{{"address", "0xabc"}, {"career", "c1"}, {"token", "tok"}};
    play_and_expect_scripts({{"game", "quillmar"}}, flagship);
    // vorniset gets the name but no session, as the default values carry none.
    play_and_expect_scripts({{"game", "vorniset"}, {"name", "Bo"}}, PageScriptValues{.player_name = "Bo"});
    // No name for a game without rooms or a name key.
    play_and_expect_scripts({{"game", "tamsk"}, {"name", "Bo"}}, PageScriptValues{.player_name = "Bo"});
}

TEST_F(Play, AnOpenWindowComesForwardWithTheCode) {
    start();
    ASSERT_EQ(play({{"game", "quillmar"}}), kNull);
    ASSERT_EQ(play({{"game", "brawnix"}}), kNull);
    // Kept so the end of the test can show that bringing the window forward does not rebuild its
    // scripts.
    const auto quillmar_scripts = window_state("game-quillmar")->spec.init_scripts;
    // Minimized and no longer active, so the call must both restore it and switch the active game.
    backend_->minimize("game-quillmar");
    set_active("game-brawnix");

    auto from = mark();
    ASSERT_EQ(play({{"game", "quillmar"}, {"join", "AB12CD"}}), kNull);
    // quillmar takes a join code by an eval in its page, which comes before the window is
    // restored, shown and focused.
    EXPECT_EQ(operations_since(from), (std::vector<std::string>{"eval game-quillmar", "unminimize game-quillmar",
                                                                 "show game-quillmar", "focus game-quillmar"}));
    // Exactly one eval, the join script for the accepted code.
    EXPECT_EQ(page_evals("game-quillmar"), std::vector<std::string>{*join_eval("AB12CD")});
    EXPECT_FALSE(window_state("game-quillmar")->minimized);
    EXPECT_EQ(window_state("game-quillmar")->spec.init_scripts, quillmar_scripts) << "scripts stay as built";
    EXPECT_EQ(active_game(), "game-quillmar") << "the focus it regained makes it the active game";

    from = mark();
    ASSERT_EQ(play({{"game", "brawnix"}, {"join", "x7-Q"}}), kNull);
    // brawnix takes its code in the URL, so the window is navigated and its page gets no eval.
    EXPECT_EQ(operations_since(from), (std::vector<std::string>{"navigate game-brawnix", "unminimize game-brawnix",
                                                                 "show game-brawnix", "focus game-brawnix"}));
    EXPECT_EQ(window_state("game-brawnix")->url, std::string(addresses::hosts_brawnix) + "/index.html?join=x7-Q");
    EXPECT_TRUE(page_evals("game-brawnix").empty());

    from = mark();
    // "nope" is not a valid quillmar code: no eval, the window only comes forward.
    ASSERT_EQ(play({{"game", "quillmar"}, {"join", "nope"}}), kNull);
    EXPECT_EQ(operations_since(from), (std::vector<std::string>{"unminimize game-quillmar", "show game-quillmar",
                                                                 "focus game-quillmar"}));
}

TEST_F(Play, ReplaceClosesTheOtherGamesAndKeepsTheHostAlive) {
    start();
    // A game open with main closed by the user, so replace must first rebuild main.
    ASSERT_EQ(play({{"game", "fennix"}}), kNull);
    backend_->user_close("main");
    settle();

    auto from = mark();
    ASSERT_EQ(play({{"game", "tamsk"}, {"replace", true}}), kNull);
    auto ops = operations_since(from);
    auto main_built = position_of(ops, "create main");
    auto fennix_closed = position_of(ops, "close game-fennix");
    auto tamsk_built = position_of(ops, "create game-tamsk");
    // The main_built >= 0 check keeps a missing "create main" (-1) from passing the ordering.
    EXPECT_TRUE(main_built >= 0 && main_built < fennix_closed && fennix_closed < tamsk_built) << ::testing::PrintToString(ops);
    // A post that succeeds shows the host loop still runs after fennix, its only other window, was
    // closed.
    EXPECT_TRUE(app_->post([] {})) << "the host ended";

    // With main there, nothing rebuilds it; the caller's own window is never closed.
    ASSERT_EQ(play({{"game", "fennix"}}), kNull);
    from = mark();
    ASSERT_EQ(play({{"game", "tamsk"}, {"replace", true}}), kNull);
    ops = operations_since(from);
    EXPECT_EQ(position_of(ops, "create main"), -1);
    EXPECT_GE(position_of(ops, "close game-fennix"), 0);
    EXPECT_EQ(position_of(ops, "close game-tamsk"), -1);
    EXPECT_GE(position_of(ops, "focus game-tamsk"), 0);

    // Only its own window open: nothing closes, it comes forward.
    from = mark();
    ASSERT_EQ(play({{"game", "tamsk"}, {"replace", true}}), kNull);
    EXPECT_EQ(operations_since(from), (std::vector<std::string>{"unminimize game-tamsk", "show game-tamsk",
                                                                 "focus game-tamsk"}));
}

TEST_F(Play, ReplaceWithTheOwnWindowOpenNeedsNoMain) {
    start();
    ASSERT_EQ(play({{"game", "fennix"}}), kNull);
    ASSERT_EQ(play({{"game", "tamsk"}}), kNull);
    backend_->user_close("main");
    settle();
    auto from = mark();
    // The call comes through the launcher frame of the overlay window, not from main.
    ASSERT_EQ(call("overlay", testing::kLauncherFrame, "play", {{"game", "tamsk"}, {"replace", true}}), kNull);
    // Settled so the closing it starts is in the log before it is read.
    settle();
    auto ops = operations_since(from);
    // tamsk's window stays open, so main need not be rebuilt to keep the host alive.
    EXPECT_EQ(position_of(ops, "create main"), -1);
    EXPECT_GE(position_of(ops, "close game-fennix"), 0);
    EXPECT_TRUE(window_state("game-tamsk"));
}

TEST_F(Play, WithoutReplaceBothGamesStay) {
    start();
    ASSERT_EQ(play({{"game", "fennix"}}), kNull);
    // false and null for replace both leave the other games open.
    ASSERT_EQ(play({{"game", "tamsk"}, {"replace", false}}), kNull);
    ASSERT_EQ(play({{"game", "orlimb"}, {"replace", nullptr}}), kNull);
    EXPECT_TRUE(window_state("game-fennix") && window_state("game-tamsk") && window_state("game-orlimb"));
}

TEST_F(Play, UnknownGamesBadArgumentsAndRefusedBuildsFailTheCall) {
    start();
    ASSERT_EQ(play({{"game", "fennix"}}), kNull);
    const std::string before = active_game();

    // The look-up is case-sensitive and takes only catalog ids, not window labels.
    EXPECT_EQ(play({{"game", "Fennix"}}), refused("Unknown game"));
    EXPECT_EQ(play({{"game", "game-tamsk"}}), refused("Unknown game"));
    EXPECT_TRUE(window_state("game-fennix"));
    // Replace closes the other games even when the game then proves unknown.
    EXPECT_EQ(play({{"game", "nosuch"}, {"replace", true}}), refused("Unknown game"));
    EXPECT_FALSE(window_state("game-fennix")) << "the closing comes before the look-up";

    // Reopened so the argument checks below can show nothing is closed.
    ASSERT_EQ(play({{"game", "fennix"}}), kNull);

    // The shell's own argument text, for the first bad argument in reading order; nothing
    // is closed or opened.
    namespace args = shell::args;
    // Each case puts its first bad argument in reading order game, join, replace, name; any later
    // bad argument is ignored.
    const Json missing = Json::object();
    const Json bad_game = {{"game", 5}, {"join", 5}};
    const Json bad_join = {{"game", "tamsk"}, {"join", 5}, {"replace", "yes"}};
    const Json bad_replace = {{"game", "tamsk"}, {"replace", "yes"}, {"name", 5}};
    const Json bad_name = {{"game", "tamsk"}, {"replace", true}, {"name", 5}};
    // Expected texts come from the shell's own argument readers under the command name "play".
    EXPECT_EQ(play(missing), refused(args::text(missing, "game", "play").error()));
    EXPECT_EQ(play(bad_game), refused(args::text(bad_game, "game", "play").error()));
    EXPECT_EQ(play(bad_join), refused(args::optional_text(bad_join, "join", "play").error()));
    EXPECT_EQ(play(bad_replace), refused(args::optional_boolean(bad_replace, "replace", "play").error()));
    EXPECT_EQ(play(bad_name), refused(args::optional_text(bad_name, "name", "play").error()));
    EXPECT_FALSE(window_state("game-tamsk"));
    EXPECT_TRUE(window_state("game-fennix"));

    {
        std::lock_guard lock(record_->mutex);
        // The next window creation fails with this text.
        record_->fail_next_create = "the window system refused the window";
    }
    // The window system's error text becomes the call's error.
    EXPECT_EQ(play({{"game", "tamsk"}}), refused("the window system refused the window"));
    EXPECT_FALSE(window_state("game-tamsk"));
    // A failed build leaves the active game as it was.
    EXPECT_EQ(active_game(), before);
}

TEST_F(Play, ExitGameClosesTheActiveGameAndBringsTheLibraryBack) {
    start();
    ASSERT_EQ(play({{"game", "tamsk"}}), kNull);
    backend_->user_close("main");
    settle();
    auto from = mark();
    ASSERT_EQ(call("overlay", testing::kLauncherFrame, "exit_game"), kNull);
    settle();
    auto ops = operations_since(from);
    // With main closed, exit_game rebuilds main before it closes the active game.
    EXPECT_LT(position_of(ops, "create main"), position_of(ops, "close game-tamsk"));
    EXPECT_FALSE(window_state("game-tamsk"));
    EXPECT_TRUE(app_->post([] {})) << "the host ended";

    // The active game's window is gone: main comes forward, nothing is closed.
    from = mark();
    // A second exit_game finds no game window: main only comes forward.
    EXPECT_EQ(from_main("exit_game"), kNull);
    EXPECT_EQ(operations_since(from), (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
    // The active game label still names the closed game.
    EXPECT_EQ(active_game(), "game-tamsk");
}

}  // namespace
}  // namespace glimra
