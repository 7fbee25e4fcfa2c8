/*
 * Tests the connect_lastfm command and the Last.fm callback parser against the whole host on the
 * headless probe backend. The fixture starts the host, requires the main window and makes main
 * listen for the token event before any test runs, so every delivered token can be read back
 * through tokens_heard. Tests press Connect through the launcher frame and then drive the
 * backend's navigation, page-load, new-window and close hooks by hand. They check the resulting
 * window specs, the recorded operation log and the events main received. Work that no call waits
 * for, such as the hand-off task, is awaited with eventually.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <thread>

#include "accounts/lastfm_callback.h"
#include "accounts/lastfm_connection.h"
#include "accounts_host.h"
#include "glimra/addresses.h"
#include "shell/url.h"

namespace glimra {
namespace {

using shell::Json;
using testing::AccountsHost;
using testing::Delivered;
using testing::kNullAnswer;
using testing::refusal;

// Every address in these tests is built from the configured host, so the cases follow whatever
// host the build names.
const std::string kLastfm(addresses::lastfm_host);

std::string upper(std::string text) {
    // Each char is passed through unsigned char because std::toupper is undefined for negative
    // values other than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The Last.fm host without its first label ("last.fm" for "www.last.fm").
std::string parent_of(const std::string& host) { return host.substr(host.find('.') + 1); }

class Lastfm : public AccountsHost {
protected:
    // Order matters: the base SetUp runs first, start builds the windows, and main has to exist
    // before listen can register on it.
    void SetUp() override {
        AccountsHost::SetUp();
        start();
        ASSERT_TRUE(app_->window("main"));
        listen("main", kLastfmTokenEvent);
    }
    // The settle after the call lets the window builds and closes the command queued finish before
    // the test looks.
    Json connect(const std::string& url) {
        auto reply = call("main", testing::kLauncherFrame, "connect_lastfm", {{"url", url}});
        settle();
        return reply;
    }
    std::vector<Json> tokens_heard() {
        std::vector<Json> out;
        // Keeps only token events from main's deliveries, in the order they arrived.
        for (const auto& d : delivered("main"))
            if (d.event == kLastfmTokenEvent) out.push_back(d.payload);
        return out;
    }
    std::string sign_in(const std::string& rest = "?api_key=k") { return "https://" + kLastfm + "/api/auth/" + rest; }
    std::string callback(const std::string& query) { return "https://www." + lastfm_callback_host() + "/lastfm" + query; }
};

// Each case gives either the address the window ends up loading, which may differ from the input
// because the scheme and host are lowercased and outer blanks are stripped, or the refusal text
// expected for it.
TEST_F(Lastfm, OnlyHttpsAddressesOnTheLastfmHostUnderApiAuthOpen) {
    struct Case {
        std::string url;
        std::optional<std::string> loads;  // none: refused with error
        std::string error;
    };
    const std::string host = kLastfm;
    const std::vector<Case> cases = {
        {"https://" + host + "/api/auth?api_key=k&cb=x", "https://" + host + "/api/auth?api_key=k&cb=x", ""},
        {"HTTPS://" + upper(host) + "/api/auth/?token=1", "https://" + host + "/api/auth/?token=1", ""},
        {"https://" + host + ":8443/api/auth", "https://" + host + ":8443/api/auth", ""},
        {"https://" + host + "/api/authorize#f", "https://" + host + "/api/authorize#f", ""},
        {"https://" + host + "/API/auth", std::nullopt, kNotLastfmText},
        {"https://" + host + "/api/aut", std::nullopt, kNotLastfmText},
        {"https://" + host + "/x/api/auth", std::nullopt, kNotLastfmText},
        {"http://" + host + "/api/auth", std::nullopt, kNotLastfmText},
        {"wss://" + host + "/api/auth", std::nullopt, kNotLastfmText},
        {"https://login." + host + "/api/auth", std::nullopt, kNotLastfmText},
        {"https://" + parent_of(host) + "/api/auth", std::nullopt, kNotLastfmText},
        {"https://" + host + ".evil.test/api/auth", std::nullopt, kNotLastfmText},
        {"https://evil.test/api/auth?next=https://" + host + "/api/auth", std::nullopt, kNotLastfmText},
        {"not an address", std::nullopt, "Bad address"},
        {"", std::nullopt, "Bad address"},
        {"https://[" + host + "/api/auth", std::nullopt, "Bad address"},
        // The engine strips blanks and controls at both ends; the window loads the result.
        {" https://" + host + "/api/auth?api_key=k\n", "https://" + host + "/api/auth?api_key=k", ""},
        // Where the engine would read another host or path than the check, nothing opens.
        {"https://evil.test\\@" + host + "/api/auth", std::nullopt, "Bad address"},
        {"https://" + host + "\\api\\auth", std::nullopt, "Bad address"},
        {"https://user@" + host + "/api/auth", std::nullopt, "Bad address"},
        {"https://" + host + "@evil.test/api/auth", std::nullopt, "Bad address"},
        {"https://" + host + "/api/au\tth", std::nullopt, "Bad address"},
        {"https://%77" + host.substr(1) + "/api/auth", std::nullopt, "Bad address"},
        {"https:" + host + "/api/auth", std::nullopt, "Bad address"},
        {"https:///" + host + "/api/auth", std::nullopt, "Bad address"},
        {"https://" + host + "/api/auth/../../evil", std::nullopt, "Bad address"},
        {"https://" + host + "./api/auth", std::nullopt, "Bad address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto reply = connect(c.url);
        // A loading case closes its window as the user would, so the next case starts with no
        // window and does not go through the replace path.
        if (c.loads) {
            EXPECT_EQ(reply, kNullAnswer);
            auto state = window_state("lastfm");
            ASSERT_TRUE(state);
            EXPECT_EQ(state->spec.content, shell::WindowContent::external(*c.loads));
            backend_->user_close("lastfm");
        } else {
            // A refused case must build no window at all, not merely answer with an error.
            EXPECT_EQ(reply, refusal(c.error));
            EXPECT_FALSE(has_window("lastfm"));
        }
    }
}

// Unlike the Remix window, this one gets no init scripts, and its new-window requests are never
// opened in the engine.
TEST_F(Lastfm, TheWindowIsBuiltWithItsSettingsAndSendsNewWindowsToTheBrowser) {
    ASSERT_EQ(connect(sign_in()), kNullAnswer);
    auto state = window_state("lastfm");
    ASSERT_TRUE(state);
    const auto& spec = state->spec;
    EXPECT_EQ(spec.title, "Connect Last.fm");
    EXPECT_EQ(spec.inner_size, (shell::LogicalSize{560, 800}));
    EXPECT_EQ(spec.min_inner_size, (shell::LogicalSize{420, 560}));
    EXPECT_TRUE(spec.centered);
    EXPECT_EQ(spec.theme, shell::Theme::Dark);
    EXPECT_TRUE(spec.init_scripts.empty());
    EXPECT_TRUE(spec.visible && spec.focused && spec.decorated && spec.resizable && spec.closable);
    // Even a sized pop-up goes to the browser.
    EXPECT_EQ(backend_->new_window_request("lastfm", {.url = "https://x.test/help", .size = shell::LogicalSize{300, 300}, .user_gesture = true}),
              shell::NewWindowAnswer::Deny);
    // The javascript: address is refused and is not passed to the browser either: afterwards
    // opened_urls holds only the first address.
    EXPECT_EQ(backend_->new_window_request("lastfm", {.url = "javascript:alert(1)", .user_gesture = true}), shell::NewWindowAnswer::Deny);
    // record_ is shared with the backend, so it is read under its mutex.
    std::lock_guard lock(record_->mutex);
    EXPECT_EQ(record_->opened_urls, (std::vector<std::string>{"https://x.test/help"}));
}

TEST_F(Lastfm, ASecondPressReplacesTheOpenWindowWithAFreshOne) {
    ASSERT_EQ(connect(sign_in("?try=1")), kNullAnswer);
    // The open window is moved to another page first, so the final URL check shows that a new
    // window replaced it rather than the old one being reused.
    ASSERT_TRUE(app_->window("lastfm")->navigate("https://" + kLastfm + "/login"));
    auto from = mark();
    EXPECT_EQ(connect(sign_in("?try=2")), kNullAnswer) << "never the label-in-use error";
    auto ops = operations_since(from);
    auto closed = std::find(ops.begin(), ops.end(), "destroyed lastfm");
    auto created = std::find(ops.begin(), ops.end(), "create lastfm");
    ASSERT_NE(closed, ops.end());
    ASSERT_NE(created, ops.end());
    // The destroy has to come before the create because both use the one label; the reverse order
    // would collide on it.
    EXPECT_LT(closed, created);
    auto state = window_state("lastfm");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->url, sign_in("?try=2"));
}

// Two presses of Connect at once, with a window open and without: both answer null, and
// one window is left, on the address of one of them.
TEST_F(Lastfm, TwoPressesAtOnceEndWithOneWindow) {
    // Odd rounds close the window at their end, so even rounds start with no window and odd rounds
    // with the one round before left open.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const bool window_open = has_window("lastfm");
        // The latch holds both threads until each has arrived, so the two calls race into the host
        // together.
        std::latch together(2);
        Json replies[2];
        std::thread presses[2];
        for (int i = 0; i < 2; ++i)
            presses[i] = std::thread([&, i] {
                together.arrive_and_wait();
                replies[i] = call("main", testing::kLauncherFrame, "connect_lastfm",
                                  {{"url", sign_in("?press=" + std::to_string(i))}});
            });
        for (auto& press : presses) press.join();
        // Both threads are joined before settling, so the window work from both presses has been
        // queued before it is drained.
        settle();
        EXPECT_EQ(replies[0], kNullAnswer) << (window_open ? "with a window open" : "with none open");
        EXPECT_EQ(replies[1], kNullAnswer) << (window_open ? "with a window open" : "with none open");
        auto state = window_state("lastfm");
        ASSERT_TRUE(state);
        // Either press may win the race; the test only asks that exactly one window is left, on
        // one of the two addresses.
        EXPECT_TRUE(state->url == sign_in("?press=0") || state->url == sign_in("?press=1")) << state->url;
        if (round % 2 == 1) backend_->user_close("lastfm");
    }
}

TEST_F(Lastfm, ARefusedAddressLeavesTheOpenWindowUntouched) {
    ASSERT_EQ(connect(sign_in()), kNullAnswer);
    auto from = mark();
    EXPECT_EQ(connect("http://" + kLastfm + "/api/auth"), refusal(kNotLastfmText));
    // An address that does not parse is refused as "Bad address", not with the not-Last.fm text.
    EXPECT_EQ(connect("::"), refusal("Bad address"));
    // No operation recorded since the mark may mention the label, so a refusal neither closes nor
    // navigates the open window.
    for (const auto& op : operations_since(from)) EXPECT_EQ(op.find("lastfm"), std::string::npos) << op;
    EXPECT_EQ(window_state("lastfm")->url, sign_in());
}

TEST(LastfmCallback, TakesTheGameSitesCallbackPageAndDecodesTheFirstToken) {
    const std::string bare = "glimra.test";
    struct Case {
        std::string url;
        std::optional<std::string> token;  // none: not a callback
    };
    const std::vector<Case> cases = {
        {"https://www.glimra.test/lastfm?token=abc", "abc"},
        {"https://glimra.test/lastfm?token=abc", "abc"},
        {"http://www.glimra.test:47811/lastfm?token=abc#top", "abc"},
        {"HTTPS://WWW.GLIMRA.TEST/lastfm?token=abc", "abc"},
        {"https://api.glimra.test/lastfm?token=abc", std::nullopt},
        {"https://www.www.glimra.test/lastfm?token=abc", std::nullopt},
        {"https://glimra.test.evil.test/lastfm?token=abc", std::nullopt},
        {"https://wwwglimra.test/lastfm?token=abc", std::nullopt},
        {"https://www.glimra.test/lastfm.html?token=t", "t"},
        {"https://www.glimra.test/lastfm.html.html?token=t", "t"},
        {"https://www.glimra.test/lastfm/?token=t", std::nullopt},
        {"https://www.glimra.test/lastfm/x?token=t", std::nullopt},
        {"https://www.glimra.test/lastfm.htm?token=t", std::nullopt},
        {"https://www.glimra.test/LASTFM?token=t", std::nullopt},
        {"https://www.glimra.test/x/lastfm?token=t", std::nullopt},
        {"https://www.glimra.test/?token=t", std::nullopt},
        {"https://www.glimra.test/lastfm?token=a+b", "a b"},
        {"https://www.glimra.test/lastfm?token=%41%2b%26", "A+&"},
        {"https://www.glimra.test/lastfm?token=%E2%9C%93", "\u2713"},
        {"https://www.glimra.test/lastfm?token=%FFx", "\ufffdx"},
        {"https://www.glimra.test/lastfm?token=100%", "100%"},  // a lone "%" stays, as the engine keeps it
        {"https://www.glimra.test/lastfm?token=abc&note=100%", "abc"},
        {"https://www.glimra.test/lastfm?token=it's", "it's"},
        {"https://www.glimra.test\\lastfm?token=t", std::nullopt},
        {"https://evil.test\\@www.glimra.test/lastfm?token=t", std::nullopt},
        {"https://www.glimra.test/x/../lastfm?token=t", std::nullopt},
        {"https://www.glimra.test/lastfm?t%6Fken=named", "named"},
        {"https://www.glimra.test/lastfm?x=1&token=first&token=second", "first"},
        {"https://www.glimra.test/lastfm?&&token&token=late", ""},
        {"https://www.glimra.test/lastfm?tokens=x&Token=y", ""},
        {"https://www.glimra.test/lastfm?", ""},
        {"https://www.glimra.test/lastfm", ""},
        {"https://www.glimra.test/lastfm#token=x", ""},
        {"not an address", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(lastfm_callback_token(c.url, bare), c.token) << c.url;
}

TEST_F(Lastfm, AGuardRefusalStartsOneTaskThatHandsTheTokenOverAndCloses) {
    ASSERT_EQ(connect(sign_in()), kNullAnswer);
    // Pages on the Last.fm host pass the navigation guard, which answers true.
    EXPECT_TRUE(backend_->navigation_request("lastfm", "https://" + kLastfm + "/api/auth/allow"));
    // The callback navigation is refused (false), and that refusal is what starts the hand-off;
    // "tok+1%21" reaches main as "tok 1!".
    EXPECT_FALSE(backend_->navigation_request("lastfm", callback("?token=tok+1%21")));
    // The task closes the window, then brings main forward: wait for the last of its steps.
    const auto focused_main = [&] {
        auto ops = operations();
        return std::find(ops.begin(), ops.end(), "focus main") != ops.end();
    };
    ASSERT_TRUE(eventually([&] { return !has_window("lastfm") && !tokens_heard().empty() && focused_main(); }));
    EXPECT_EQ(tokens_heard(), (std::vector<Json>{"tok 1!"}));
    // No second task turns up later.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    settle();
    EXPECT_EQ(tokens_heard().size(), 1u);
}

// The engine keeps a lone "%" in a query, so such a callback is a callback like any other.
TEST_F(Lastfm, ACallbackWithALonePercentHandsItsTokenOver) {
    ASSERT_EQ(connect(sign_in()), kNullAnswer);
    EXPECT_FALSE(backend_->navigation_request("lastfm", callback("?token=abc&note=100%")));
    ASSERT_TRUE(eventually([&] { return !has_window("lastfm") && !tokens_heard().empty(); }));
    EXPECT_EQ(tokens_heard(), (std::vector<Json>{"abc"}));
}

TEST_F(Lastfm, ALoadedCallbackPageIsTakenAtItsStartAndItsEnd) {
    ASSERT_EQ(connect(sign_in()), kNullAnswer);
    // A finished load of a sign-in page is not a callback and must deliver nothing.
    backend_->page_load("lastfm", "https://" + kLastfm + "/api/auth/", shell::PageLoadStage::Finished);
    // Both notifications in one turn of the loop, as the engine gives them before any close
    // that the first task asks for can run.
    auto on_page_load = window_state("lastfm")->spec.on_page_load;
    // Both notifications run inside one app_->query on the host loop, so the close asked for by
    // the first cannot happen between them; each gives a task, and since callback("") has no query
    // both tokens are empty.
    ASSERT_TRUE(app_->query([&] {
        on_page_load(callback(""), shell::PageLoadStage::Started);
        on_page_load(callback(""), shell::PageLoadStage::Finished);
        return 0;
    }));
    ASSERT_TRUE(eventually([&] { return tokens_heard().size() == 2; }));
    EXPECT_EQ(tokens_heard(), (std::vector<Json>{"", ""}));
    EXPECT_TRUE(eventually([&] { return !has_window("lastfm"); }));
}

TEST_F(Lastfm, TheHandOffBuildsTheMainWindowAgainWhenItWasClosed) {
    // A game window keeps the host alive once main is closed, so the callback has to build main
    // again.
    open_window("game-tamsk", "https://tamsk.example/");  // keeps the host running
    ASSERT_EQ(connect(sign_in()), kNullAnswer);
    backend_->user_close("main");
    settle();
    ASSERT_FALSE(has_window("main"));
    EXPECT_FALSE(backend_->navigation_request("lastfm", callback("?token=z")));
    EXPECT_TRUE(eventually([&] { return has_window("main") && !has_window("lastfm"); }));
}

// The two account events reach the launcher page alone: never the Last.fm page, the Remix
// site or a game page.
TEST_F(Lastfm, AccountEventsReachOnlyTheLauncherWindows) {
    ASSERT_EQ(connect(sign_in()), kNullAnswer);
    open_window("remix", "https://remix.example/");
    open_window("game-pettovan", "https://remix.example/g/pettovan-bites");
    // Listening from the Last.fm window, the Remix window or a game window is refused for both
    // account events.
    for (const char* label : {"lastfm", "remix", "game-pettovan"}) {
        for (const char* event : {kLastfmTokenEvent, "glimra://remix"}) {
            auto reply = call(label, page_of(label), "shell:event|listen", {{"event", event}});
            EXPECT_FALSE(reply["ok"].get<bool>()) << label << " " << event;
        }
    }
    // The Remix event is emitted to the whole app, yet only main listens, so the two other pages
    // must have received nothing.
    app_->emit("glimra://remix", true);
    EXPECT_FALSE(backend_->navigation_request("lastfm", callback("?token=secret")));
    ASSERT_TRUE(eventually([&] { return tokens_heard().size() == 1; }));
    for (const char* label : {"remix", "game-pettovan"}) EXPECT_TRUE(delivered(label).empty()) << label;
}

}  // namespace
}  // namespace glimra
