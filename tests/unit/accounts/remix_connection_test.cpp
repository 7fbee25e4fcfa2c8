/*
 * Tests the set_remix report and the connect_remix sign-in window, using the whole host on the
 * probe backend. The fixture makes main listen for the Remix event; set_remix_from calls from a
 * named window's page and settles, stored_remix reads the "remix" value straight from
 * settings.json, and remix_events filters main's deliveries. The probe records what settings.json
 * held each time an event reached a page, which lets one test show that the save lands before its
 * event. Other tests check which labels may report, what done closes, the sign-in window's spec,
 * and that one setting names the site everywhere.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "accounts/remix_connection.h"
#include "accounts_host.h"
#include "catalog/catalog.h"
#include "data/settings_file.h"
#include "game/page_scripts.h"
#include "page_scripts/remix_scripts.h"
#include "page_scripts/script_texts.h"
#include "glimra/addresses.h"
#include "shell/url.h"

namespace glimra {
namespace {

using shell::Json;
using testing::AccountsHost;
using testing::Delivered;
using testing::kNullAnswer;

// Has to match the identifier the probe backend loads settings from, so that both read the same
// file.
constexpr const char* kIdentifier = "com.glimra.launcher";

class Remix : public AccountsHost {
protected:
    void SetUp() override {
        AccountsHost::SetUp();
        start();
        ASSERT_TRUE(app_->window("main"));
        listen("main", kRemixEvent);
    }
    // Dereferenced without a check: these tests assume the build has a Remix start address.
    std::string site_page() { return *remix_start_address(); }
    Json set_remix_from(const std::string& label, bool connected, bool done) {
        return call_from(label, "set_remix", {{"connected", connected}, {"done", done}});
    }
    Json stored_remix() {
        auto settings = load_settings(kIdentifier);
        // When settings.json has no "remix" key this returns a null Json, which a stored true or
        // false never equals.
        return settings.contains("remix") ? settings["remix"] : Json();
    }
    std::vector<Delivered> remix_events() {
        std::vector<Delivered> out;
        for (const auto& d : delivered("main"))
            if (d.event == kRemixEvent) out.push_back(d);
        return out;
    }
};

TEST(RemixCaller, OnlyTheSignInWindowAndRemixGameWindowsReport) {
    struct Case {
        const char* label;
        bool may;
    };
    // Matching is exact and case-sensitive: only "remix" and the game labels for pettovan and
    // aldrune pass, and a bare "game-", an unknown id, a capital letter or a trailing space all
    // fail.
    const Case cases[] = {
        {"remix", true},        {"game-pettovan", true}, {"game-aldrune", true},
        {"game-tamsk", false},  {"game-quillmar", false}, {"game-nosuchgame", false},
        {"game-", false},       {"main", false},         {"overlay", false},
        {"lastfm", false},      {"Remix", false},        {"remix-2", false},
        {"game-Pettovan", false}, {"game-pettovan ", false}, {"pettovan", false},
    };
    for (const auto& c : cases) EXPECT_EQ(may_report_remix(c.label), c.may) << c.label;
}

TEST_F(Remix, EachCallerThatMayReportSavesAndEmitsTheOthersChangeNothing) {
    struct Case {
        std::string label;
        bool reports;
    };
    const Case cases[] = {
        {"remix", true}, {"game-pettovan", true}, {"game-aldrune", true}, {"game-tamsk", false}, {"game-nosuchgame", false},
    };
    // value flips before every case (true, false, true, false, true), so each expected save
    // differs from the one stored before it.
    bool value = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        open_window(c.label, site_page());
        value = !value;
        auto events_before = remix_events().size();
        auto stored_before = stored_remix();
        // Callers that may not report still get a null answer; their call simply saves nothing and
        // emits nothing.
        EXPECT_EQ(set_remix_from(c.label, value, false), kNullAnswer);
        if (c.reports) {
            EXPECT_EQ(stored_remix(), Json(value));
            ASSERT_EQ(remix_events().size(), events_before + 1);
            EXPECT_EQ(remix_events().back().payload, Json(value));
        } else {
            EXPECT_EQ(stored_remix(), stored_before);
            EXPECT_EQ(remix_events().size(), events_before);
        }
        EXPECT_TRUE(has_window(c.label)) << "done is false: nothing closes";
    }
    // main may not call it at all: the permission refuses it before the host sees it.
    auto refused = call("main", testing::kLauncherFrame, "set_remix", {{"connected", true}, {"done", true}});
    // main's call is refused by the permission, and the stored value stays the one left by the
    // last report.
    EXPECT_FALSE(refused["ok"].get<bool>());
    EXPECT_EQ(stored_remix(), Json(value));
}

TEST_F(Remix, TheSaveLandsBeforeTheEventAndTheSameValueIsReportedAgain) {
    open_window("game-aldrune", site_page());
    set_remix_from("game-aldrune", true, false);
    set_remix_from("game-aldrune", true, false);
    set_remix_from("game-aldrune", false, false);
    std::vector<Json> payloads;
    for (const auto& d : remix_events()) payloads.push_back(d.payload);
    // Reporting the same value twice still gives two events.
    EXPECT_EQ(payloads, (std::vector<Json>{true, true, false}));
    auto seen = settings_at_delivery();
    // At least three entries are needed before end() - 3 is taken; earlier entries can come from
    // other deliveries, so only the last three are compared.
    ASSERT_GE(seen.size(), 3u);
    std::vector<Json> stored_when_heard;
    for (auto it = seen.end() - 3; it != seen.end(); ++it) stored_when_heard.push_back((*it)["remix"]);
    EXPECT_EQ(stored_when_heard, (std::vector<Json>{true, true, false}));
}

TEST_F(Remix, DoneClosesOnlyTheSignInWindowAndBringsMainForward) {
    open_window("remix", site_page());
    open_window("game-pettovan", site_page());
    auto from = mark();
    set_remix_from("game-pettovan", true, true);
    // done from a game window closes nothing, neither that window nor the sign-in window.
    for (const auto& op : operations_since(from)) EXPECT_FALSE(op.starts_with("close")) << op;
    EXPECT_TRUE(has_window("remix"));
    EXPECT_TRUE(has_window("game-pettovan"));

    // Not connected but done: the host does not second-guess the script.
    from = mark();
    set_remix_from("remix", false, true);
    EXPECT_EQ(stored_remix(), Json(false));
    EXPECT_FALSE(has_window("remix"));
    auto ops = operations_since(from);
    auto closed = std::find(ops.begin(), ops.end(), "close remix");
    auto focused = std::find(ops.begin(), ops.end(), "focus main");
    ASSERT_NE(closed, ops.end());
    ASSERT_NE(focused, ops.end());
    // The sign-in window is closed before main is brought forward.
    EXPECT_LT(closed, focused);
    EXPECT_EQ(remix_events().back().payload, Json(false));
}

TEST_F(Remix, DoneWithoutAMainWindowBuildsItAgain) {
    // This game window keeps the host running after main is closed, so done has to build main
    // again.
    open_window("game-aldrune", site_page());  // keeps the host running without main
    open_window("remix", site_page());
    backend_->user_close("main");
    settle();
    ASSERT_FALSE(has_window("main"));
    set_remix_from("remix", true, true);
    EXPECT_TRUE(eventually([&] { return has_window("main"); }));
    EXPECT_FALSE(has_window("remix"));
    EXPECT_EQ(stored_remix(), Json(true));
}

TEST_F(Remix, WithoutADataFolderTheEventStillGoesOut) {
    open_window("remix", site_page());
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const std::string saved_home = home ? home : "";
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(set_remix_from("remix", true, false), kNullAnswer);
    // Settings are read while the variables are still unset; the check below expects remix to read
    // false there.
    auto settings = call("main", testing::kLauncherFrame, "get_settings", Json::object());
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // The variables are restored before any assertion, so a failing check cannot leave them unset
    // for later tests.
    if (home) ::setenv("HOME", saved_home.c_str(), 1);
    ASSERT_FALSE(remix_events().empty());
    EXPECT_EQ(remix_events().back().payload, Json(true));
    EXPECT_EQ(settings["value"]["remix"], Json(false));
    EXPECT_TRUE(has_window("remix"));
}

TEST_F(Remix, ConnectBuildsTheSignInWindowOnTheSite) {
    EXPECT_EQ(call("main", testing::kLauncherFrame, "connect_remix", Json::object()), kNullAnswer);
    auto state = window_state("remix");
    ASSERT_TRUE(state);
    const auto& spec = state->spec;
    EXPECT_EQ(spec.content, shell::WindowContent::external(site_page()));
    EXPECT_EQ(shell::parse_url(site_page())->path, "/");
    EXPECT_EQ(spec.title, "Connect your Remix account");
    EXPECT_EQ(spec.inner_size, (shell::LogicalSize{1100, 800}));
    EXPECT_EQ(spec.min_inner_size, (shell::LogicalSize{720, 560}));
    EXPECT_TRUE(spec.centered);
    EXPECT_EQ(spec.theme, shell::Theme::Dark);
    EXPECT_TRUE(spec.visible);
    EXPECT_TRUE(spec.focused);
    EXPECT_TRUE(spec.decorated);
    EXPECT_FALSE(spec.fullscreen);
    EXPECT_FALSE(spec.on_navigation);
    EXPECT_FALSE(spec.on_page_load);
    ASSERT_EQ(spec.init_scripts.size(), 1u);
    EXPECT_EQ(spec.init_scripts[0],
              *remix_connect_script(true, remix_site_host(), scripts::find("REMIX_CONNECT_SCRIPT")));
    // The single init script is the connect script with its flag set to true, the same text
    // print_game_scripts prints for this window.
    EXPECT_NE(spec.init_scripts[0].source.find("const CONNECT = true;"), std::string::npos);

    // Sized pop-ups open in the engine; the rest goes to the browser.
    EXPECT_EQ(backend_->new_window_request("remix", {.url = "https://x.test/p", .size = shell::LogicalSize{400, 500}}),
              shell::NewWindowAnswer::Allow);
    // A pop-up without a size is refused in the engine and handed to the browser; opened_urls
    // shows that the allowed sized pop-up was not.
    EXPECT_EQ(backend_->new_window_request("remix", {.url = "https://x.test/q", .user_gesture = true}), shell::NewWindowAnswer::Deny);
    std::lock_guard lock(record_->mutex);
    EXPECT_EQ(record_->opened_urls, (std::vector<std::string>{"https://x.test/q"}));
}

TEST_F(Remix, ConnectWithTheWindowOpenRestoresItAndBuildsNothing) {
    call("main", testing::kLauncherFrame, "connect_remix", Json::object());
    ASSERT_TRUE(app_->window("remix")->navigate(site_page() + "account"));
    backend_->minimize("remix");
    settle();
    auto from = mark();
    EXPECT_EQ(call("main", testing::kLauncherFrame, "connect_remix", Json::object()), kNullAnswer);
    settle();
    auto ops = operations_since(from);
    std::vector<std::string> mine;
    for (const auto& op : ops)
        if (op.ends_with(" remix")) mine.push_back(op);
    EXPECT_EQ(mine, (std::vector<std::string>{"unminimize remix", "show remix", "focus remix"}));
    auto state = window_state("remix");
    EXPECT_FALSE(state->minimized);
    EXPECT_EQ(state->url, site_page() + "account") << "the page keeps its state";
}

TEST_F(Remix, AFailedBuildAnswersTheShellsText) {
    {
        std::lock_guard lock(record_->mutex);
        // Set under the mutex the backend shares; the next window build fails with this text.
        record_->fail_next_create = "no view today";
    }
    EXPECT_EQ(call("main", testing::kLauncherFrame, "connect_remix", Json::object()),
              testing::refusal("no view today"));
    // The refusal carries the shell's text, and no half-built window stays behind.
    EXPECT_FALSE(has_window("remix"));
}

// One setting names the Remix site for the window, the scripts, the permissions and the catalog.
TEST_F(Remix, TheWindowTheScriptsThePermissionsAndTheCatalogNameOneSite) {
    const std::string site = remix_site_host();
    ASSERT_FALSE(site.empty());
    EXPECT_EQ(shell::parse_url(site_page())->host, site);
    for (const char* id : {"pettovan", "aldrune"}) {
        SCOPED_TRACE(id);
        const CatalogGame* game = find_game(id);
        ASSERT_TRUE(game && game->remix);
        EXPECT_EQ(shell::parse_url(game->url)->host, site);
        PageScriptValues values;
        values.remix_site = site;
        int naming_the_site = 0;
        for (const auto& script : game_page_scripts(*game, values, scripts::find)) {
            // No "{SITE}" placeholder may remain unfilled in any script.
            EXPECT_EQ(script.source.find("{SITE}"), std::string::npos);
            if (script.source.find("const SITE = \"" + site + "\";") != std::string::npos) ++naming_the_site;
        }
        EXPECT_EQ(naming_the_site, 3) << "the page, connect and room scripts";
    }
    const auto origin = *shell::url_origin(site_page());
    const auto& permissions = app_->context().permissions;
    EXPECT_TRUE(shell::is_allowed(permissions, "set_remix", "remix", origin));
    EXPECT_TRUE(shell::is_allowed(permissions, "set_remix", "game-pettovan", origin));
    // Permission is tied to the site's own origin: an origin on a subdomain of the site is
    // refused.
    EXPECT_FALSE(shell::is_allowed(permissions, "set_remix", "remix", "https://games." + site));
    // The sign-in window may report, but it may not open a sign-in window itself.
    EXPECT_FALSE(shell::is_allowed(permissions, "connect_remix", "remix", origin));
}

}  // namespace
}  // namespace glimra
