/*
 * Tests what happens to events sent to a window's page before that page listens. They are held and
 * handed over in order once the page listens for that event. A new page load drops them, a closed
 * window drops them, and a page that stopped listening gets no more. The fixture listens through
 * the bridge as the window itself. It reads what was delivered by scanning the scripts the
 * headless backend recorded for that window.
 */
#include <gtest/gtest.h>

#include "headless_app.h"

namespace shell {
namespace {

using testing::HeadlessApp;

AppContext listening_context() {
    AppContext context;
    context.identifier = "com.example.test";
    // Listening is allowed from the overlay and main windows, and stopping only from the overlay,
    // so any other label, such as a game window, is refused.
    context.permissions = testing::table_for({{kListenCommand, {"overlay", "main"}}, {kUnlistenCommand, {"overlay"}}});
    return context;
}

WindowSpec page(const std::string& label) {
    WindowSpec spec;
    spec.label = label;
    spec.content = WindowContent::app("index.html");
    return spec;
}

class EventHold : public ::testing::Test {
protected:
    void SetUp() override { app_.start(); }

    bool listen(const std::string& label, const std::string& event, const char* command = kListenCommand) {
        // The call goes as the window from the app's own page. settle then waits for the loop, so
        // any delivery the call caused is recorded before heard() reads it.
        auto reply = Json::parse(app_.backend().call(label, "app://localhost/index.html", command, {{"event", event}}));
        app_.settle();
        return reply["ok"].get<bool>();
    }
    // The payloads handed to a page for one event, in order.
    std::vector<Json> heard(const std::string& label, const std::string& event) {
        // Deliveries are scripts of the form prefix, payload, ")". The payload is what lies after
        // the prefix without the last character, so for the event "shown" the script ending in
        // "tamsk") yields the JSON string "tamsk".
        const std::string prefix = "window.__SHELL_IPC__ && window.__SHELL_IPC__.__deliver(" + Json(event).dump() + ", ";
        // The backend's loop thread writes the record, so it is read under the record's mutex.
        std::lock_guard lock(app_.record().mutex);
        std::vector<Json> out;
        auto it = app_.record().windows.find(label);
        if (it == app_.record().windows.end()) return out;
        for (const auto& script : it->second.evals)
            if (script.starts_with(prefix))
                out.push_back(Json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 1)));
        return out;
    }
    void emit_to(const std::string& label, const std::string& event, const Json& payload) {
        app_.app().emit_to(label, event, payload);
        app_.settle();
    }
    void load(const std::string& label) {
        // Marks the start of a new page in the window. The tests show this drops what the earlier
        // page left unheard.
        app_.backend().page_load(label, "app://localhost/index.html", PageLoadStage::Started);
    }

    HeadlessApp app_{listening_context()};
};

TEST_F(EventHold, AnEventForAPageBuiltInTheSameMomentWaitsUntilItListens) {
    // Built, shown and told from a worker, as the overlay is, before its page has run.
    std::thread worker([&] {
        ASSERT_TRUE(app_.app().build_window(page("overlay")));
        app_.app().emit_to("overlay", "shown", "tamsk");
        app_.app().emit_to("overlay", "other", 1);
        app_.app().emit_to("overlay", "shown", "orlimb");
    });
    worker.join();
    app_.settle();
    // Nothing is delivered before the page listens.
    EXPECT_TRUE(heard("overlay", "shown").empty());

    load("overlay");  // its first page starts: what was held is for this page
    // Listening hands over both held "shown" payloads in the order they were sent. The "other"
    // payload stays held for its own listener.
    ASSERT_TRUE(listen("overlay", "shown"));
    EXPECT_EQ(heard("overlay", "shown"), (std::vector<Json>{"tamsk", "orlimb"}));
    EXPECT_TRUE(heard("overlay", "other").empty());

    // Once listening, events go straight through, and nothing is handed twice.
    emit_to("overlay", "shown", "kelvo");
    // Listening a second time repeats nothing.
    ASSERT_TRUE(listen("overlay", "shown"));
    EXPECT_EQ(heard("overlay", "shown"), (std::vector<Json>{"tamsk", "orlimb", "kelvo"}));
    ASSERT_TRUE(listen("overlay", "other"));
    EXPECT_EQ(heard("overlay", "other"), (std::vector<Json>{1}));
}

TEST_F(EventHold, ANewPageDropsWhatThePageBeforeLeftUnheard) {
    ASSERT_TRUE(app_.app().build_window(page("main")));
    load("main");
    emit_to("main", "updating", "0.8.0");
    // Sent during the first page's life, so the second load discards it.
    load("main");  // navigated away before anyone listened
    ASSERT_TRUE(listen("main", "updating"));
    EXPECT_TRUE(heard("main", "updating").empty());

    // Held within the current page's life: kept.
    load("main");
    emit_to("main", "updating", "0.8.1");
    ASSERT_TRUE(listen("main", "updating"));
    EXPECT_EQ(heard("main", "updating"), (std::vector<Json>{"0.8.1"}));
}

TEST_F(EventHold, AtMostAFewAreHeldAndTheNewestStay) {
    ASSERT_TRUE(app_.app().build_window(page("overlay")));
    // With a cap of N, the payloads 0 to N+4 are sent and only 5 to N+4 are expected to be handed
    // over.
    const int sent = static_cast<int>(kHeldEventsPerPage) + 5;
    // No page load happened first, so the events are held for the window's first page.
    for (int i = 0; i < sent; ++i) app_.app().emit_to("overlay", "tick", i);
    app_.settle();
    ASSERT_TRUE(listen("overlay", "tick"));
    std::vector<Json> newest;
    for (int i = sent - static_cast<int>(kHeldEventsPerPage); i < sent; ++i) newest.push_back(i);
    EXPECT_EQ(heard("overlay", "tick"), newest);
}

TEST_F(EventHold, NothingIsHeldForAWindowThatIsNotThereOrHasGoneOrLetGo) {
    emit_to("overlay", "shown", "early");  // no such window yet
    ASSERT_TRUE(app_.app().build_window(page("overlay")));
    ASSERT_TRUE(listen("overlay", "shown"));
    EXPECT_TRUE(heard("overlay", "shown").empty());

    emit_to("overlay", "hidden", nullptr);
    // Closing the window drops what was held for it.
    app_.backend().user_close("overlay");
    ASSERT_TRUE(app_.app().build_window(page("overlay")));
    ASSERT_TRUE(listen("overlay", "hidden"));
    EXPECT_TRUE(heard("overlay", "hidden").empty()) << "a new window with the same label gets nothing old";

    // A page that listened and let go wants no more of that event.
    ASSERT_TRUE(listen("overlay", "hidden", kUnlistenCommand));
    // Sent after the page stopped listening, so it is neither delivered nor held.
    emit_to("overlay", "hidden", 2);
    ASSERT_TRUE(listen("overlay", "hidden"));
    EXPECT_TRUE(heard("overlay", "hidden").empty());
}

TEST_F(EventHold, EventsToEveryWindowAreHeldPerPageAndOnlyAllowedListenersGetThem) {
    ASSERT_TRUE(app_.app().build_window(page("main")));
    ASSERT_TRUE(app_.app().build_window(page("game-x")));
    emit_to("main", "noise", 0);
    // Sent to every window, but game-x may not listen, so only main receives it. main's earlier
    // "noise" stays held, since nothing listens for it.
    app_.app().emit("remix", true);
    app_.settle();
    EXPECT_FALSE(listen("game-x", "remix")) << "game windows may not listen";
    EXPECT_TRUE(heard("game-x", "remix").empty());
    ASSERT_TRUE(listen("main", "remix"));
    EXPECT_EQ(heard("main", "remix"), (std::vector<Json>{true}));
}

}  // namespace
}  // namespace shell
