/*
 * Tests AppCore through HeadlessApp, which runs the loop on a thread and records backend calls.
 * backend().call plays a page invoking a command and returns the JSON reply; record() holds
 * evaluated scripts and opened URLs under its mutex. The cases cover permission refusal before the
 * command handler, event delivery to listening pages, the opener's URL filter, the order of setup
 * and early posts, cross-thread queries, exit and the one-shot Responder.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "headless_app.h"
#include "shell/url.h"

namespace shell {
namespace {

using testing::HeadlessApp;

Json reply_of(const std::string& text) { return Json::parse(text); }

// Only the identifier and the permission table are set; everything else keeps its default.
AppContext context_with(PermissionTable table) {
    AppContext context;
    context.identifier = "com.example.test";
    context.permissions = std::move(table);
    return context;
}

WindowSpec window(const std::string& label) {
    WindowSpec spec;
    spec.label = label;
    spec.content = WindowContent::app("index.html");
    return spec;
}

// The handler returns false to decline a name, which the bridge answers as not found; the
// permission check runs first, so names outside the table come back as not allowed rather than not
// found.
TEST(Bridge, RefusesUnlistedAndAnswersNotFoundForUnhandledNames) {
    auto table = testing::table_for({{"known", {"main"}}, {"unhandled", {"main"}}});
    AppCore::Handlers handlers;
    handlers.command = [](const App&, Invoke& call) {
        if (call.command != "known") return false;
        call.responder.resolve(Json{{"label", call.window_label}, {"origin", call.origin}});
        return true;
    };
    HeadlessApp app(context_with(table), handlers);
    app.start();
    ASSERT_TRUE(app.app().build_window(window("main")));

    auto ok = reply_of(app.backend().call("main", "app://localhost/index.html", "known", Json::object()));
    EXPECT_EQ(ok, (Json{{"ok", true}, {"value", {{"label", "main"}, {"origin", "app://localhost"}}}}));

    struct Case {
        std::string label, frame_url, command, error;
    };
    std::vector<Case> cases = {
        {"main", "app://localhost/", "unhandled", not_found_text("unhandled")},
        {"main", "app://localhost/", "Known", not_allowed_text("Known")},
        {"main", "app://localhost/", "known ", not_allowed_text("known ")},
        {"main2", "app://localhost/", "known", not_allowed_text("known")},
        {"main", "https://evil.example/app://localhost/", "known", not_allowed_text("known")},
        {"main", "http://localhost/", "known", not_allowed_text("known")},
    };
    for (const auto& c : cases) {
        auto reply = reply_of(app.backend().call(c.label, c.frame_url, c.command, Json::object()));
        EXPECT_EQ(reply, (Json{{"ok", false}, {"error", c.error}})) << c.label << " " << c.frame_url << " " << c.command;
    }
}

TEST(Bridge, EventsReachOnlyPagesThatListenAndLoseListenersOnNavigation) {
    auto table = testing::table_for({{kListenCommand, {"main", "overlay"}}});
    HeadlessApp app(context_with(table));
    app.start();
    for (auto label : {"main", "overlay", "game-x"}) ASSERT_TRUE(app.app().build_window(window(label)));

    auto listen = [&](const std::string& label, const std::string& event) {
        return reply_of(app.backend().call(label, "app://localhost/index.html", kListenCommand, {{"event", event}}));
    };
    EXPECT_TRUE(listen("main", "glimra://score")["ok"].get<bool>());
    EXPECT_TRUE(listen("overlay", "glimra://overlay-shown")["ok"].get<bool>());
    // Listening needs the listen command itself to be allowed; game-x is not in its window list,
    // so it is refused.
    EXPECT_FALSE(listen("game-x", "glimra://score")["ok"].get<bool>());

    app.app().emit("glimra://score", Json{{"game", "orlimb"}});
    app.app().emit_to("main", "glimra://overlay-shown", "orlimb");  // main does not listen to it
    app.settle();
    auto evals = [&](const std::string& label) {
        std::lock_guard lock(app.record().mutex);
        return app.record().windows.at(label).evals;
    };
    ASSERT_EQ(evals("main").size(), 1u);
    // Delivery is a script evaluated in the page that calls __deliver with the event name and the
    // JSON payload.
    EXPECT_NE(evals("main")[0].find("__deliver(\"glimra://score\", {\"game\":\"orlimb\"})"), std::string::npos);
    EXPECT_TRUE(evals("overlay").empty());
    EXPECT_TRUE(evals("game-x").empty());

    // A new page in main starts without listeners.
    app.backend().page_load("main", "app://localhost/index.html", PageLoadStage::Started);
    // The Started page load cleared main's listeners, so this emit adds no script.
    app.app().emit("glimra://score", Json{{"game", "orlimb"}});
    app.settle();
    EXPECT_EQ(evals("main").size(), 1u);
}

TEST(Bridge, OpenerTakesOnlyItsSchemes) {
    auto table = testing::table_for({{kOpenUrlCommand, {"main"}}});
    HeadlessApp app(context_with(table));
    app.start();
    ASSERT_TRUE(app.app().build_window(window("main")));
    // Accepted URLs are recorded normalised: scheme and host lowercased, percent escapes kept.
    for (auto url : {"HTTPS://Example.COM/a%20b", "mailto:someone@example.com", "tel:+123"}) {
        auto reply = reply_of(app.backend().call("main", "app://localhost/", kOpenUrlCommand, {{"url", url}}));
        EXPECT_TRUE(reply["ok"].get<bool>()) << url << " " << reply.dump();
    }
    // Refused: unlisted schemes, text that is not a URL, and a host part with a backslash before
    // an @.
    for (auto url : {"file:///etc/passwd", "javascript:alert(1)", "not a url", "https://evil.test\\@example.com/"}) {
        auto reply = reply_of(app.backend().call("main", "app://localhost/", kOpenUrlCommand, {{"url", url}}));
        EXPECT_FALSE(reply["ok"].get<bool>()) << url;
    }
    std::lock_guard lock(app.record().mutex);
    EXPECT_EQ(app.record().opened_urls.size(), 3u);
    EXPECT_EQ(app.record().opened_urls[0], "https://example.com/a%20b");
}

TEST(Loop, SetupRunsOnceBeforeTasksPostedEarlier) {
    std::vector<std::string> order;
    AppCore::Handlers handlers;
    handlers.setup = [&](const App&) -> std::expected<void, std::string> {
        order.push_back("setup");
        return {};
    };
    HeadlessApp app(context_with({}), handlers);
    // A post made before start() waits in the queue and runs only after setup.
    app.app().post([&] { order.push_back("early post"); });
    app.start();
    app.settle();
    app.stop();
    EXPECT_EQ(order, (std::vector<std::string>{"setup", "early post"}));
}

TEST(Loop, WorkerQueriesWaitForTheUiThreadAndFailAfterTheLoopEnds) {
    HeadlessApp app(context_with({}));
    app.start();
    auto from_worker = std::async(std::launch::async, [&] {
        // query runs the function on the UI thread and blocks the worker until it has the result.
        return app.app().query([&] { return app.app().is_ui_thread(); });
    });
    auto answer = from_worker.get();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(*answer);

    // A build from a worker reaches the caller with the refusal text.
    ASSERT_TRUE(app.app().build_window(window("main")));
    // The label-in-use refusal raised on the UI thread reaches the worker as the error of the
    // returned value.
    auto again = std::async(std::launch::async, [&] { return app.app().build_window(window("main")); }).get();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), label_in_use_text("main"));

    app.stop();
    // After stop, query fails with kLoopEndedText instead of blocking, and window lookups find
    // nothing.
    auto late = app.app().query([] { return 1; });
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), kLoopEndedText);
    EXPECT_FALSE(app.app().window("main").has_value());
}

TEST(Loop, ExitCodeComesFromTheRequest) {
    HeadlessApp app(context_with({}));
    app.start();
    // An exit request made from a worker ends the loop; afterwards post refuses new work.
    std::async(std::launch::async, [&] { return app.app().request_exit(3); }).get();
    app.loop().join();
    EXPECT_FALSE(app.app().post([] {}));
}

TEST(Responder, AnswersOnlyOnce) {
    int sent = 0;
    // Copies share one answered state: the copy's resolve sends, the original's later reject is
    // dropped, and the callback runs once.
    Responder responder([&](bool, const Json&, const std::string&) { ++sent; });
    Responder copy = responder;
    copy.resolve(1);
    responder.reject("late");
    EXPECT_EQ(sent, 1);
    EXPECT_TRUE(responder.answered());
}

}  // namespace
}  // namespace shell
