/*
 * Drives the overlay window through the GameHost fixture. Each test starts the host, opens plain
 * game windows and asks for a toggle from some window. It then checks the logged backend
 * operations since mark(), the scripts evaluated in game pages, the window state and the events
 * the overlay page received. The expected operation lists pin the order of opening (create, hold
 * the game's pad, place, size, show, focus) and of closing (say hidden, hide, release, focus the
 * game). Other tests cover who may toggle, failing backend steps, windows that close and calls
 * from other threads.
 */
#include <gtest/gtest.h>

#include "page_scripts/host_evals.h"
#include "game_host.h"
#include "overlay/overlay.h"

namespace glimra {
namespace {

using shell::Json;
using testing::Delivered;
using testing::FaultyBackend;
using testing::GameHost;

// The reply a toggle command gives. Every toggle here expects it, including those that change
// nothing.
const Json kNull = Json{{"ok", true}, {"value", nullptr}};
// Events as the overlay page receives them. Hidden carries null; shown carries the game id without
// the "game-" window prefix, so window "game-tamsk" gives "tamsk".
const Delivered kHidden{"glimra://overlay-hidden", nullptr};
Delivered shown_over(const std::string& id) { return {"glimra://overlay-shown", id}; }

// Scripts evaluated in the game page to hold and release its pad input. They post a
// glimra:pad-hold message with on set to true or false.
std::string hold() { return *pad_hold_eval(true); }
std::string release() { return *pad_hold_eval(false); }

// Adds a setup that leaves the overlay shown over tamsk, with its page already listening to both
// events, so later events reach it by evaluation in that page.
class Overlay : public GameHost {
protected:
    // A running game and the overlay opened over it, its page listening to both events.
    void open_over_tamsk() {
        start();
        plain_game("game-tamsk", {100, 50}, {1920, 1080});
        // An ASSERT inside a void helper only returns from the helper; the calling test goes on,
        // but it is already marked failed.
        ASSERT_EQ(toggle_from("game-tamsk"), kNull);
        listen("overlay", "glimra://overlay-shown");
        listen("overlay", "glimra://overlay-hidden");
        ASSERT_TRUE(window_state("overlay")->visible);
    }
};

TEST_F(Overlay, OpensOverTheGameInOrderAndItsFirstPageHearsTheShownEvent) {
    start();
    plain_game("game-tamsk", {100, 50}, {1920, 1080});
    // Opening: the game page is told to hold its pad before the overlay is moved over it, and
    // focus comes last.
    auto from = mark();
    EXPECT_EQ(toggle_from("game-tamsk"), kNull);
    EXPECT_EQ(operations_since(from), (std::vector<std::string>{"create overlay", "eval game-tamsk", "position overlay",
                                                                 "size overlay", "show overlay", "focus overlay"}));
    EXPECT_EQ(page_evals("game-tamsk"), std::vector<std::string>{hold()});

    auto overlay = window_state("overlay");
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->visible);
    EXPECT_EQ(overlay->position, (shell::PhysicalPosition{100, 50}));
    EXPECT_EQ(overlay->size, (shell::PhysicalSize{1920, 1080}));
    // The spec makes a frameless, transparent, always-on-top window that starts hidden and stays
    // off the taskbar. It sets no position or size of its own, because both come from the game's
    // rectangle at each opening. The overlay flag script runs in the main frame only.
    const auto& spec = overlay->spec;
    EXPECT_EQ(spec.content, shell::WindowContent::app("index.html"));
    EXPECT_EQ(spec.title, "GLIMRA");
    EXPECT_EQ(spec.init_scripts, (std::vector<shell::InitScript>{
                                     {"window.__GLIMRA_OVERLAY__ = true;", shell::ScriptFrames::MainFrame}}));
    EXPECT_FALSE(spec.visible || spec.decorated || spec.resizable);
    EXPECT_TRUE(spec.transparent && spec.always_on_top && spec.skip_taskbar);
    EXPECT_EQ(spec.window_background, (shell::Rgba{0, 0, 0, 0}));
    EXPECT_EQ(spec.webview_background, (shell::Rgba{0, 0, 0, 0}));
    EXPECT_FALSE(spec.fullscreen || spec.centered || spec.min_inner_size || spec.position || spec.outer_size);
    // A page in the overlay that asks for a new window is denied there, while its URL is recorded
    // in opened_urls.
    EXPECT_EQ(backend_->new_window_request("overlay", {.url = "https://news.example/", .size = shell::LogicalSize{4, 4}, .user_gesture = true}),
              shell::NewWindowAnswer::Deny);
    {
        // record_ is shared with the backend, so it is read under its mutex.
        std::lock_guard lock(record_->mutex);
        EXPECT_EQ(record_->opened_urls, std::vector<std::string>{"https://news.example/"});
    }

    // The page was built in the same moment as the event: it gets it once it listens, once.
    EXPECT_TRUE(delivered("overlay").empty());
    listen("overlay", "glimra://overlay-shown");
    listen("overlay", "glimra://overlay-shown");
    EXPECT_EQ(delivered("overlay"), std::vector<Delivered>{shown_over("tamsk")});
}

TEST_F(Overlay, ClosingSaysHiddenFirstThenReleasesAndFocusesTheGame) {
    open_over_tamsk();
    auto from = mark();
    // Closing: the hidden event is evaluated in the overlay page before the window hides, and the
    // game is released and focused only afterwards.
    EXPECT_EQ(toggle_from("overlay"), kNull);
    EXPECT_EQ(operations_since(from), (std::vector<std::string>{"eval overlay", "hide overlay", "eval game-tamsk",
                                                                 "focus game-tamsk"}));
    EXPECT_EQ(delivered("overlay").back(), kHidden);
    EXPECT_EQ(page_evals("game-tamsk"), (std::vector<std::string>{hold(), release()}));
    EXPECT_EQ(active_game(), "game-tamsk");

    // Reopening places it on the game's rectangle as it is now.
    ASSERT_TRUE(app_->window("game-tamsk")->set_outer_position({-300, 20}));
    ASSERT_TRUE(app_->window("game-tamsk")->set_outer_size({1280, 720}));
    from = mark();
    EXPECT_EQ(toggle_from("game-tamsk"), kNull);
    // Unlike the first opening there is no create. The shown event goes out by an eval in the
    // overlay page after focus, because that page already listens.
    EXPECT_EQ(operations_since(from), (std::vector<std::string>{"eval game-tamsk", "position overlay", "size overlay",
                                                                 "show overlay", "focus overlay", "eval overlay"}));
    EXPECT_EQ(window_state("overlay")->position, (shell::PhysicalPosition{-300, 20}));
    EXPECT_EQ(window_state("overlay")->size, (shell::PhysicalSize{1280, 720}));
    EXPECT_EQ(delivered("overlay").back(), shown_over("tamsk"));
}

TEST_F(Overlay, OpensOverTheWindowThatAskedAndFromTheLibraryOverTheActiveGame) {
    start();
    plain_game("game-tamsk", {0, 0}, {800, 600});
    plain_game("game-orlimb", {40, 40}, {1024, 768});
    set_active("game-tamsk");
    // Toggled from a game window, the overlay goes over that window and makes it the active game,
    // even though tamsk was active.
    EXPECT_EQ(toggle_from("game-orlimb"), kNull);
    EXPECT_EQ(active_game(), "game-orlimb");
    EXPECT_EQ(window_state("overlay")->position, (shell::PhysicalPosition{40, 40}));
    listen("overlay", "glimra://overlay-shown");
    EXPECT_EQ(delivered("overlay"), std::vector<Delivered>{shown_over("orlimb")});

    EXPECT_EQ(toggle_from("overlay"), kNull);
    set_active("game-tamsk");
    // From the main window the overlay follows ActiveGame instead, here tamsk at 800x600.
    EXPECT_EQ(toggle_from("main"), kNull);
    EXPECT_EQ(active_game(), "game-tamsk");
    EXPECT_EQ(window_state("overlay")->size, (shell::PhysicalSize{800, 600}));
    EXPECT_EQ(delivered("overlay").back(), shown_over("tamsk"));
}

// Only the player brings the overlay or a game forward: a game page's call counts only with a
// press of the player in that game window while it is the active one.
TEST_F(Overlay, AGamePageAloneNeverOpensOrClosesIt) {
    struct Case {
        const char* what;
        bool focused;
        bool pressed;
        bool focus_lost_after_press;
    };
    // Each case runs with the overlay hidden and then shown. In every case page_toggle_from must
    // log no operation, leave orlimb active and leave the overlay as it was.
    const Case cases[] = {
        {"the active game window's page with no press", true, false, false},
        {"a press kept until the player went to another window", true, true, true},
        {"a window the player is not in", false, false, false},
    };
    start();
    plain_game("game-tamsk");
    plain_game("game-orlimb");
    for (bool shown : {false, true}) {
        if (shown) {
            set_active("game-orlimb");
            ASSERT_EQ(toggle_from("main"), kNull);
            ASSERT_TRUE(window_state("overlay")->visible);
        }
        for (const Case& c : cases) {
            // Focus and press are set on tamsk first, and only then is orlimb made active. So even
            // a pressed or focused tamsk is not the active game when its page asks.
            backend_->focus_change("game-tamsk", c.focused);
            if (c.pressed) backend_->user_press("game-tamsk");
            if (c.focus_lost_after_press) backend_->focus_change("game-tamsk", false);
            set_active("game-orlimb");
            auto from = mark();
            EXPECT_EQ(page_toggle_from("game-tamsk"), kNull);
            EXPECT_TRUE(operations_since(from).empty()) << c.what << ::testing::PrintToString(operations_since(from));
            EXPECT_EQ(active_game(), "game-orlimb") << c.what;
            EXPECT_EQ(window_state("overlay") && window_state("overlay")->visible, shown) << c.what;
        }
    }
    // One press is one toggle: the page cannot spend it twice.
    ASSERT_EQ(toggle_from("overlay"), kNull);
    // toggle_from counts as the player's own request from tamsk: the overlay moves over it and
    // tamsk becomes active. A page call right after, with focus but no new press, must change
    // nothing.
    ASSERT_EQ(toggle_from("game-tamsk"), kNull);
    EXPECT_TRUE(window_state("overlay")->visible);
    EXPECT_EQ(active_game(), "game-tamsk");
    backend_->focus_change("game-tamsk", true);
    auto from = mark();
    EXPECT_EQ(page_toggle_from("game-tamsk"), kNull);
    EXPECT_TRUE(operations_since(from).empty()) << ::testing::PrintToString(operations_since(from));
}

TEST_F(Overlay, NoRunningGameMeansNothingHappens) {
    start();
    auto from = mark();
    EXPECT_EQ(toggle_from("main"), kNull);  // ActiveGame still empty
    set_active("game-gone");
    EXPECT_EQ(toggle_from("main"), kNull);
    // Neither an empty ActiveGame nor one naming a window that does not exist creates the overlay.
    EXPECT_TRUE(operations_since(from).empty());
    EXPECT_FALSE(window_state("overlay"));
}

TEST_F(Overlay, ShownWhileItsGameIsGoneItOnlyHides) {
    open_over_tamsk();
    set_active("game-gone");
    auto from = mark();
    EXPECT_EQ(toggle_from("overlay"), kNull);
    // With its game gone, closing stops after hiding; there is no window left to release or focus.
    EXPECT_EQ(operations_since(from), (std::vector<std::string>{"eval overlay", "hide overlay"}));
}

// Each step that can fail ends the opening there; only a failed show lets the pad go again.
TEST_F(Overlay, EachFailingStepLeavesTheGameAsItWas) {
    start();
    plain_game("game-tamsk");
    using Faults = FaultyBackend::Faults;
    // A failure reading the game's position or size ends the opening before anything, the overlay
    // included, is created. The game's pad is therefore never held.
    for (auto which : {&Faults::position, &Faults::size}) {
        {
            // Faults from the previous round are cleared under the fault mutex, so only one step
            // fails at a time.
            std::lock_guard lock(faults_->mutex);
            faults_->position.clear();
            faults_->size.clear();
        }
        // fail takes a pointer to the Faults member to arm, here for the game window.
        fail(which, "game-tamsk");
        auto from = mark();
        EXPECT_EQ(toggle_from("game-tamsk"), kNull);
        EXPECT_TRUE(operations_since(from).empty()) << ::testing::PrintToString(operations_since(from));
    }
    {
        std::lock_guard lock(faults_->mutex);
        faults_->size.clear();
    }
    {
        std::lock_guard lock(record_->mutex);
        // A failed create also leaves no trace: no operation is logged and the game page gets no
        // eval.
        record_->fail_next_create = "no overlay for you";
    }
    auto from = mark();
    EXPECT_EQ(toggle_from("game-tamsk"), kNull);
    EXPECT_TRUE(operations_since(from).empty());
    EXPECT_TRUE(page_evals("game-tamsk").empty());

    fail(&Faults::show, "overlay");
    from = mark();
    EXPECT_EQ(toggle_from("game-tamsk"), kNull);
    // A failed show is the one case that undoes earlier work. The hold sent to the game is
    // followed by a release, and the overlay stays built but hidden.
    EXPECT_EQ(operations_since(from), (std::vector<std::string>{"create overlay", "eval game-tamsk", "position overlay",
                                                                 "size overlay", "eval game-tamsk"}));
    EXPECT_EQ(page_evals("game-tamsk"), (std::vector<std::string>{hold(), release()}));
    EXPECT_FALSE(window_state("overlay")->visible);
    listen("overlay", "glimra://overlay-shown");
    EXPECT_TRUE(delivered("overlay").empty()) << "no shown event after a failed show";

    // The next toggle finds it hidden and opens it.
    {
        std::lock_guard lock(faults_->mutex);
        faults_->show.clear();
    }
    // The overlay built in the failed attempt is reused, and the shown event now reaches the page
    // that began listening after the failed show.
    EXPECT_EQ(toggle_from("game-tamsk"), kNull);
    EXPECT_TRUE(window_state("overlay")->visible);
    EXPECT_EQ(delivered("overlay"), std::vector<Delivered>{shown_over("tamsk")});
}

TEST_F(Overlay, AClosedGameWindowHidesItWithTheEventAndFreesTheGameLeft) {
    open_over_tamsk();
    plain_game("game-orlimb");
    set_active("game-tamsk");
    auto from = mark();
    // settle() runs before the log is read, so the handling of the close appears in it.
    backend_->user_close("game-orlimb");
    settle();
    // Closing any game while the overlay is shown hides the overlay and releases the game that
    // remains, here tamsk, with no focus change.
    EXPECT_EQ(operations_since(from), (std::vector<std::string>{"user-close game-orlimb", "destroyed game-orlimb",
                                                                 "eval overlay", "hide overlay", "eval game-tamsk"}));
    EXPECT_EQ(delivered("overlay").back(), kHidden);
    EXPECT_EQ(page_evals("game-tamsk").back(), release());

    // Over the game that closes: said and hidden, nothing sent to the window that is gone.
    ASSERT_EQ(toggle_from("game-tamsk"), kNull);
    from = mark();
    backend_->user_close("game-tamsk");
    settle();
    // When the closed window is the overlay's own game, the list ends at hide; no release eval
    // goes to the destroyed page.
    EXPECT_EQ(operations_since(from), (std::vector<std::string>{"user-close game-tamsk", "destroyed game-tamsk",
                                                                 "eval overlay", "hide overlay"}));
    EXPECT_EQ(delivered("overlay").back(), kHidden);

    // Already hidden: a game closing says nothing more.
    plain_game("game-kelvo");
    // Counting deliveries before the close shows that a hidden overlay gets no second hidden
    // event.
    const auto said = delivered("overlay").size();
    backend_->user_close("game-kelvo");
    settle();
    EXPECT_EQ(delivered("overlay").size(), said);
    EXPECT_FALSE(window_state("overlay")->visible);
}

TEST_F(Overlay, PlayWithReplaceAndExitGameSayHiddenAndReleaseBeforeTheGameCloses) {
    open_over_tamsk();
    auto from = mark();
    // Replacing the running game through the main window's play command closes tamsk only after
    // the overlay has said hidden, hidden itself and released the game. The operations that
    // follow, for launching fennix, are not pinned.
    ASSERT_EQ(from_main("play", {{"game", "fennix"}, {"replace", true}}), kNull);
    auto ops = operations_since(from);
    ASSERT_GE(ops.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + 5),
              (std::vector<std::string>{"eval overlay", "hide overlay", "eval game-tamsk", "close game-tamsk",
                                        "destroyed game-tamsk"}));
    EXPECT_EQ(delivered("overlay").back(), kHidden);

    ASSERT_EQ(toggle_from("game-fennix"), kNull);
    EXPECT_EQ(delivered("overlay").back(), shown_over("fennix"));
    from = mark();
    // exit_game comes from the overlay's launcher frame. The game is released before it is
    // destroyed, and the destroy may come later in the list.
    ASSERT_EQ(call("overlay", testing::kLauncherFrame, "exit_game"), kNull);
    settle();
    ops = operations_since(from);
    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + 3),
              (std::vector<std::string>{"eval overlay", "hide overlay", "eval game-fennix"}));
    EXPECT_NE(std::find(ops.begin(), ops.end(), "destroyed game-fennix"), ops.end());
    EXPECT_EQ(delivered("overlay").back(), kHidden);
}

TEST_F(Overlay, ClosedFromOutsideItFreesTheGameAndIsBuiltAnewNextTime) {
    open_over_tamsk();
    auto from = mark();
    // Closing the overlay from outside destroys it and releases the game without ending the host;
    // post still succeeds afterwards.
    backend_->user_close("overlay");
    settle();
    EXPECT_EQ(operations_since(from), (std::vector<std::string>{"user-close overlay", "destroyed overlay",
                                                                 "eval game-tamsk"}));
    EXPECT_EQ(page_evals("game-tamsk").back(), release());
    EXPECT_TRUE(app_->post([] {})) << "the overlay's end never ends the host";

    from = mark();
    EXPECT_EQ(toggle_from("game-tamsk"), kNull);
    // The next toggle repeats the whole first-open sequence, so a new overlay is created rather
    // than the destroyed one reused.
    EXPECT_EQ(operations_since(from), (std::vector<std::string>{"create overlay", "eval game-tamsk", "position overlay",
                                                                 "size overlay", "show overlay", "focus overlay"}));
    listen("overlay", "glimra://overlay-shown");
    EXPECT_EQ(delivered("overlay"), std::vector<Delivered>{shown_over("tamsk")});
}

TEST_F(Overlay, TheGamepadThreadsEntryPointsWorkFromAnyThread) {
    start();
    plain_game("game-tamsk");
    EXPECT_FALSE(overlay_visible(*app_));
    // toggle_overlay_window and overlay_visible take the app directly and are called from plain
    // threads, as a gamepad thread would. Each join finishes before visibility is read.
    std::thread pad([&] { toggle_overlay_window(*app_); });
    pad.join();
    EXPECT_TRUE(overlay_visible(*app_));
    std::thread again([&] { toggle_overlay_window(*app_); });
    again.join();
    EXPECT_FALSE(overlay_visible(*app_));
}

}  // namespace
}  // namespace glimra
