// The bridge in real web views: the app scheme, the policy, calls from every kind of frame
// with the frame the engine reports, replies, events and the init scripts.
#include <gtest/gtest.h>

#include "harness.h"

namespace e2e {
namespace {

using shell::InitScript;
using shell::ScriptFrames;

// The top frame and the same-origin child both report this origin, so their calls are checked
// against it.
const std::string kApp = "app://localhost";

TEST(Bridge, AppPageIsSecureKeepsItsPolicyAndAnswersCallsFromEveryFrame) {
    // The query gives the page the local server's origin, which is where the cross-origin child
    // below reports from.
    auto spec = app_window("bridge", "bridge.html?remote=" + fixture().server->origin());
    // Scripts a and c go only to the main frame and b goes to every frame, so the top expects a,
    // b, c and each child only b. The last script puts a comment before its "use strict".
    spec.init_scripts = {
        {"window.__ipcAtInit = typeof window.__SHELL_IPC__; (window.__order = window.__order || []).push('a');",
         ScriptFrames::MainFrame},
        {"(window.__order = window.__order || []).push('b');", ScriptFrames::AllFrames},
        {"(window.__order = window.__order || []).push('c');", ScriptFrames::MainFrame},
        {"// a leading comment\n'use strict';\nwindow.__strict = (function () { return this === undefined; })();",
         ScriptFrames::MainFrame},
    };
    // build runs create_window on the UI thread, and the test stops here if the window could not
    // be made.
    ASSERT_TRUE(build(spec));
    auto& sink = *fixture().sink;

    // Waits for a report call from this window whose kind is top; the page's findings arrive in
    // its args.
    auto top = sink.wait_report("bridge", "top");
    ASSERT_TRUE(top) << "the top page never reported";
    const Json& r = top->args;
    EXPECT_EQ(top->origin, kApp);
    EXPECT_TRUE(top->main_frame);
    EXPECT_EQ(r["secure"], true) << "the app scheme must give a secure context";
    EXPECT_EQ(r["subtle"], "object");
    EXPECT_EQ(r["inline"], false) << "the served policy must stop inline scripts";
    EXPECT_EQ(r["order"], Json::array({"a", "b", "c"})) << "init scripts run in order, in their frames";
    EXPECT_EQ(r["ipcAtInit"], "object") << "the bridge comes before the window's own scripts";
    EXPECT_EQ(r["strict"], true) << "a script's own \"use strict\" keeps its meaning";
    EXPECT_EQ(r["ipcKept"], true);
    EXPECT_EQ(r["shellKept"], true);
    EXPECT_EQ(r["nativeHidden"], true);
    EXPECT_EQ(r["echo"], (Json{{"x", 1}, {"text", "grüße"}})) << "a reply from another thread resolves";
    EXPECT_EQ(r["fail"], "nope") << "an error reply rejects with its text";
    EXPECT_EQ(r["failType"], "string");
    EXPECT_EQ(r["hold"], "rejected") << "a call the host drops must not hang";

    auto child = sink.wait_report("bridge", "child");
    ASSERT_TRUE(child) << "the same-origin child never reported";
    EXPECT_EQ(child->origin, kApp);
    EXPECT_FALSE(child->main_frame);
    EXPECT_EQ(child->args["order"], Json::array({"b"})) << "only all-frames scripts reach a child";
    EXPECT_EQ(child->args["echo"], (Json{{"from", "child"}}));

    auto remote = sink.wait_report("bridge", "remote-child");
    ASSERT_TRUE(remote) << "the cross-origin child never reported";
    EXPECT_EQ(remote->origin, fixture().server->origin());
    EXPECT_FALSE(remote->main_frame);
    EXPECT_EQ(remote->args["order"], Json::array({"b"}));
    EXPECT_EQ(remote->args["echo"], (Json{{"from", "remote"}}));

    // Every echo call was reported from its own frame.
    int echoes = 0;
    // An echo without a from field counts as the top frame, since value falls back to "top".
    for (const auto& call : sink.calls()) {
        if (call.label != "bridge" || call.command != "echo") continue;
        ++echoes;
        const std::string from = call.args.value("from", "top");
        if (from == "child") {
            EXPECT_EQ(call.origin, kApp);
            EXPECT_FALSE(call.main_frame);
        } else if (from == "remote") {
            EXPECT_EQ(call.origin, fixture().server->origin());
            EXPECT_FALSE(call.main_frame);
        } else {
            EXPECT_TRUE(call.main_frame);
        }
    }
    // There is one echo each from the top page, the same-origin child and the remote child.
    EXPECT_EQ(echoes, 3);
    on_ui([] { return fixture().backend->close("bridge"); });
    // nullopt leaves the focus flag unchecked, so any Destroyed event of the window passes.
    EXPECT_TRUE(sink.wait_event("bridge", shell::WindowEvent::Kind::Destroyed, std::nullopt));
}

TEST(Bridge, EventsReachListenersUntilTheLastOneGoes) {
    ASSERT_TRUE(build(app_window("events", "events.html")));
    auto& sink = *fixture().sink;
    auto listening = sink.wait_report("events", "listening");
    ASSERT_TRUE(listening);
    EXPECT_EQ(listening->args["refused"], "listening refused");
    EXPECT_EQ(listening->args["unlistenType"], "function");

    int listens = 0;
    for (const auto& call : sink.calls())
        if (call.label == "events" && call.command == "shell:event|listen" && call.args["event"] == "test://ping")
            ++listens;
    EXPECT_EQ(listens, 1) << "two handlers of one event register once";

    auto deliver = [](const std::string& payload) {
        const std::string script = "window.__SHELL_IPC__ && window.__SHELL_IPC__.__deliver(\"test://ping\", " +
                                   payload + ")";
        return on_ui([&] { return fixture().backend->eval("events", script); });
    };
    ASSERT_TRUE(deliver(R"({"n": 5, "s": "x"})"));
    // Each handler reports under its own number. value falls back to 0, which neither wait
    // accepts.
    auto first = sink.wait_call([](const BridgeCall& c) {
        return c.label == "events" && c.command == "report" && c.args.value("handler", 0) == 1;
    });
    auto second = sink.wait_call([](const BridgeCall& c) {
        return c.label == "events" && c.command == "report" && c.args.value("handler", 0) == 2;
    });
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->args["payload"], (Json{{"n", 5}, {"s", "x"}}));
    EXPECT_EQ(first->args["event"], "test://ping");

    auto unlistens = [&] {
        int n = 0;
        for (const auto& call : sink.calls())
            if (call.label == "events" && call.command == "shell:event|unlisten") ++n;
        return n;
    };
    on_ui([] { return fixture().backend->eval("events", "window.testUnlistenFirst()"); });
    // A call that never comes can only be shown by waiting a fixed time before counting.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(unlistens(), 0) << "a handler is still left";
    on_ui([] { return fixture().backend->eval("events", "window.testUnlistenSecond()"); });
    // Once the second handler goes, a single unlisten arrives, and it names only the event.
    auto unlisten = sink.wait_call(
        [](const BridgeCall& c) { return c.label == "events" && c.command == "shell:event|unlisten"; });
    ASSERT_TRUE(unlisten);
    EXPECT_EQ(unlisten->args, (Json{{"event", "test://ping"}}));
    on_ui([] { return fixture().backend->close("events"); });
}

TEST(Bridge, AKeptBridgeOfANavigatedFrameCannotSpeakForItsNewPage) {
    auto spec = app_window("spoof", "");
    // The page is served by the local server rather than through the app scheme.
    spec.content = shell::WindowContent::external(fixture().server->origin() + "/spoof.html");
    ASSERT_TRUE(build(spec));
    auto& sink = *fixture().sink;
    // The page's own steps take a while, so this wait is given 20s.
    auto result = sink.wait_report("spoof", "spoof-result", 20s);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->args["sameBefore"], "resolved");
    // Only the prefix is checked, so any text after "rejected" passes.
    EXPECT_TRUE(result->args["after"].get<std::string>().starts_with("rejected"));
    // A short 100ms look: any stale report found here fails the test and prints the origin it came
    // with.
    auto stale = sink.wait_report("spoof", "stale", 100ms);
    EXPECT_FALSE(stale) << "the stale call reached the host as " << (stale ? stale->origin : "");
    on_ui([] { return fixture().backend->close("spoof"); });
}

TEST(Bridge, LinksForANewTabGoToTheOpenerAndNothingElse) {
    auto spec = app_window("links", "links.html");
    // Every engine new-window request is refused and only links.html itself may load, so a link
    // can leave the window only through the opener call counted below.
    spec.on_new_window = [](const shell::NewWindowRequest&) { return shell::NewWindowAnswer::Deny; };
    spec.on_navigation = [](const std::string& url) { return url == "app://localhost/links.html"; };
    ASSERT_TRUE(build(spec));
    auto& sink = *fixture().sink;
    auto done = sink.wait_report("links", "clicks-done");
    ASSERT_TRUE(done);
    // Collects the open_url calls in arrival order; the plain link is expected twice, from two
    // different clicks.
    std::vector<std::string> opened;
    for (const auto& call : sink.calls())
        if (call.label == "links" && call.command == "shell:opener|open_url") opened.push_back(call.args["url"]);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.test/blank?a=1", "https://example.test/plain",
                                                "mailto:someone@example.test", "https://example.test/plain"}));
    const Json& prevented = done->args["prevented"];
    EXPECT_EQ(prevented["blank"], true);
    EXPECT_EQ(prevented["plainCtrl"], true);
    EXPECT_EQ(prevented["mailInner"], true);
    EXPECT_EQ(prevented["kept"], true);  // by the page itself
    // Each of these clicks must keep its default action; a failure prints the click's name.
    for (const char* left : {"blankAlt", "blankMeta", "blankMiddle", "ftp", "relativeCtrl"})
        EXPECT_EQ(prevented[left], false) << left;
    on_ui([] { return fixture().backend->close("links"); });
}

}  // namespace
}  // namespace e2e
