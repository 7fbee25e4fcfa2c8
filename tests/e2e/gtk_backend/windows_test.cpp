// Windows of the GTK backend under a real window manager: keys, pop-ups, events, operations.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "deferred_theme.h"
#include "harness.h"

namespace e2e {
namespace {

using Kind = shell::WindowEvent::Kind;
using shell::NewWindowAnswer;
using shell::NewWindowRequest;

// Reads the window manager's state atoms for the window with exactly this title. Callers search
// the text for atom names, and for "not found" when no such window exists.
std::string wm_state(const std::string& title) { return run_tool("xprop -name '" + title + "' _NET_WM_STATE"); }

// A Shift+Tab typed through the X server must reach the page as a Tab keydown with shift set, and
// a plain Tab typed afterwards must arrive without it; the page reports each key event as a bridge
// call.
TEST(Keys, ShiftTabReachesThePageAsTabWithShift) {
    auto spec = app_window("keys", "keys.html");
    spec.title = "e2e keys";
    ASSERT_TRUE(build(spec));
    auto& sink = *fixture().sink;
    ASSERT_TRUE(sink.wait_report("keys", "keys-ready"));
    ASSERT_TRUE(sink.wait_event("keys", Kind::Focused, true)) << "the window never got the focus";
    // The Focused event alone is not enough for xdotool: windowactivate --sync puts the X focus on
    // this window before any key is sent.
    run_tool("xdotool search --name '^e2e keys$' windowactivate --sync 2>&1");

    // --clearmodifiers releases any modifiers already held, so only the shift named here counts.
    run_tool("xdotool key --clearmodifiers shift+Tab");
    auto shifted = sink.wait_call([](const BridgeCall& c) {
        return c.label == "keys" && c.args.value("kind", "") == "key" && c.args.value("type", "") == "keydown" &&
               c.args.value("code", "") == "Tab";
    });
    ASSERT_TRUE(shifted) << "no Tab key reached the page";
    EXPECT_EQ(shifted->args["key"], "Tab");
    EXPECT_EQ(shifted->args["shift"], true);
    auto released = sink.wait_call([](const BridgeCall& c) {
        return c.label == "keys" && c.args.value("type", "") == "keyup" && c.args.value("code", "") == "Tab";
    });
    ASSERT_TRUE(released);
    EXPECT_EQ(released->args["key"], "Tab");

    run_tool("xdotool key --clearmodifiers Tab");
    // shift defaults to true in this match, so a call without the field cannot pass as a plain
    // Tab, and the earlier shifted Tab cannot match either.
    auto plain = sink.wait_call([](const BridgeCall& c) {
        return c.label == "keys" && c.args.value("type", "") == "keydown" && c.args.value("code", "") == "Tab" &&
               c.args.value("shift", true) == false;
    });
    ASSERT_TRUE(plain) << "a plain Tab must stay a plain Tab";
    EXPECT_EQ(plain->args["key"], "Tab");
    on_ui([] { return fixture().backend->close("keys"); });
}

// What a window's new-window handler was asked, shared with the handler.
struct Requests {
    // The handler adds from the UI thread while the test thread searches, so both sides lock.
    std::mutex mutex;
    std::vector<NewWindowRequest> seen;
    void add(const NewWindowRequest& r) {
        std::lock_guard lock(mutex);
        seen.push_back(r);
    }
    // Returns a copy of the first request whose URL contains needle, or nullopt.
    std::optional<NewWindowRequest> find(const std::string& needle) {
        std::lock_guard lock(mutex);
        for (const auto& r : seen)
            if (r.url.find(needle) != std::string::npos) return r;
        return std::nullopt;
    }
};

// Of four window.open calls, only the one giving both width and height carries a size, and the
// handler allows just that one. It must open as an engine pop-up outside the shell's windows,
// without the host script, bridge or shell object, and the refused ones must never reach the
// server.
TEST(NewWindows, SizedRequestsOpenAsEnginePopupsAndOthersNotAtAll) {
    // Shared, so the handler's copy and the test see the same record whichever of them ends last.
    auto requests = std::make_shared<Requests>();
    auto spec = app_window("opener", "");
    spec.content = shell::WindowContent::external(fixture().server->origin() + "/opener.html");
    // Runs in all frames of the window, so a pop-up that received host scripts would have __order
    // set.
    spec.init_scripts = {{"window.__order = ['host script'];", shell::ScriptFrames::AllFrames}};
    spec.on_new_window = [requests](const NewWindowRequest& r) {
        requests->add(r);
        return r.size ? NewWindowAnswer::Allow : NewWindowAnswer::Deny;
    };
    ASSERT_TRUE(build(spec));
    auto& sink = *fixture().sink;
    const std::string origin = fixture().server->origin();
    ASSERT_TRUE(sink.wait_load("opener", origin + "/opener.html", shell::PageLoadStage::Finished));
    // Taken before the pop-ups; an allowed pop-up registered as a shell window would show up as a
    // difference at the end.
    const auto labels_before = on_ui([] { return fixture().backend->window_labels(); });

    on_ui([] {
        return fixture().backend->eval(
            "opener",
            "window.open('/popup-target.html?sized', '_blank', 'width=320,height=240');"
            "window.open('/popup-target.html?plain', '_blank');"
            "window.open('/popup-target.html?placed', '_blank', 'left=30,top=40');"
            "window.open('/popup-target.html?wide', '_blank', 'width=500');");
    });
    // The allowed pop-up's page reports itself by requesting /popup-report with its findings in
    // the query, and the test reads that target from the server.
    const std::string report = fixture().server->wait_for("/popup-report", 15s);
    ASSERT_FALSE(report.empty()) << "the allowed pop-up never loaded";
    EXPECT_NE(report.find("ipc=undefined"), std::string::npos) << report;
    EXPECT_NE(report.find("shell=undefined"), std::string::npos) << report;
    EXPECT_NE(report.find("order=undefined"), std::string::npos) << report;
    EXPECT_NE(report.find("opener=yes"), std::string::npos) << report;
    EXPECT_NE(report.find("sized"), std::string::npos) << report;

    // Requests reach the handler asynchronously, so all four must be seen before their sizes are
    // compared.
    ASSERT_TRUE(eventually([&] {
        auto sized = requests->find("sized");
        auto plain = requests->find("plain");
        auto placed = requests->find("placed");
        return sized && plain && placed && requests->find("wide");
    }));
    auto sized = requests->find("sized");
    EXPECT_EQ(sized->url, origin + "/popup-target.html?sized");
    ASSERT_TRUE(sized->size);
    EXPECT_EQ(sized->size->width, 320);
    EXPECT_EQ(sized->size->height, 240);
    EXPECT_FALSE(requests->find("plain")->size);
    // left and top without width and height give no size, so the handler denied this one.
    EXPECT_FALSE(requests->find("placed")->size) << "a position alone is no size";
    EXPECT_FALSE(requests->find("wide")->size) << "a width alone is no size";

    // Gives a refused window time to load, had it been opened, before the server is asked.
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(fixture().server->saw("/popup-target.html?plain")) << "a refused window loaded";
    EXPECT_FALSE(fixture().server->saw("/popup-target.html?placed")) << "a refused window loaded";
    EXPECT_FALSE(fixture().server->saw("/popup-target.html?wide")) << "a refused window loaded";
    EXPECT_EQ(on_ui([] { return fixture().backend->window_labels(); }), labels_before)
        << "a pop-up is no window of the shell";
    // No bridge call may come from the pop-up, because it has no bridge.
    for (const auto& call : sink.calls()) EXPECT_NE(call.args.value("kind", ""), "from-popup");
    // The allowed pop-up still maps an X window titled after its page; wmctrl then closes it so it
    // does not linger into later tests.
    EXPECT_NE(run_tool("xdotool search --name '^popup target$'"), "") << "the allowed pop-up shows no window";
    run_tool("wmctrl -c 'popup target'");
    on_ui([] { return fixture().backend->close("opener"); });
}

// With no on_new_window handler even a sized request is refused: 1.5 s later the server has not
// seen the target.
TEST(NewWindows, WithoutAHandlerNothingOpens) {
    auto spec = app_window("no-handler", "");
    spec.content = shell::WindowContent::external(fixture().server->origin() + "/opener.html");
    ASSERT_TRUE(build(spec));
    const std::string origin = fixture().server->origin();
    ASSERT_TRUE(fixture().sink->wait_load("no-handler", origin + "/opener.html", shell::PageLoadStage::Finished));
    on_ui([] {
        return fixture().backend->eval("no-handler",
                                       "window.open('/popup-target.html?unhandled', '_blank', 'width=300,height=200')");
    });
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(fixture().server->saw("/popup-target.html?unhandled"));
    on_ui([] { return fixture().backend->close("no-handler"); });
}

// Building a second window moves the focus to it, so the first gets Focused true and then Focused
// false. Closing through the backend and closing through the window manager must each end with
// CloseRequested followed by Destroyed.
TEST(WindowEvents, FocusAndDestroyArriveInOrder) {
    auto& sink = *fixture().sink;
    auto first = app_window("focus-1", "plain.html");
    first.title = "e2e focus one";
    ASSERT_TRUE(build(first));
    ASSERT_TRUE(sink.wait_event("focus-1", Kind::Focused, true));
    auto second = app_window("focus-2", "plain.html");
    second.title = "e2e focus two";
    ASSERT_TRUE(build(second));
    ASSERT_TRUE(sink.wait_event("focus-2", Kind::Focused, true));
    ASSERT_TRUE(sink.wait_event("focus-1", Kind::Focused, false));
    EXPECT_TRUE(on_ui([] { return *fixture().backend->is_focused("focus-2"); }));
    // focus-2 sets no icon, so it shows the 2 by 2 default from the app context.
    EXPECT_NE(run_tool("xprop -name 'e2e focus two' _NET_WM_ICON").find("Icon (2 x 2)"), std::string::npos)
        << "a window without an icon of its own shows the default icon";
    EXPECT_FALSE(on_ui([] { return *fixture().backend->is_focused("focus-1"); }));

    ASSERT_TRUE(on_ui([] { return fixture().backend->close("focus-2"); }));
    ASSERT_TRUE(sink.wait_event("focus-2", Kind::Destroyed, std::nullopt));
    auto events = sink.events_of("focus-2");
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].event.kind, Kind::Focused);
    EXPECT_TRUE(events[0].event.focused);
    // Only the first event and the last two are fixed; other focus events may arrive in between.
    EXPECT_EQ(events[events.size() - 2].event.kind, Kind::CloseRequested);
    EXPECT_EQ(events.back().event.kind, Kind::Destroyed);
    // The sink records still_registered on Destroyed, and the label must already be unknown to the
    // backend by then.
    EXPECT_FALSE(events.back().still_registered) << "the window must be gone before Destroyed";
    EXPECT_FALSE(on_ui([] { return fixture().backend->has_window("focus-2"); }));

    // Closed the way a user does, through the window manager.
    run_tool("wmctrl -c 'e2e focus one'");
    ASSERT_TRUE(sink.wait_event("focus-1", Kind::Destroyed, std::nullopt));
    auto one = sink.events_of("focus-1");
    EXPECT_EQ(one[0].event.kind, Kind::Focused);
    EXPECT_TRUE(one[0].event.focused);
    // one[1] is the focus loss caused by building focus-2.
    EXPECT_EQ(one[1].event.kind, Kind::Focused);
    EXPECT_FALSE(one[1].event.focused);
    EXPECT_EQ(one[one.size() - 2].event.kind, Kind::CloseRequested);
    EXPECT_EQ(one.back().event.kind, Kind::Destroyed);
}

// A window built hidden gets no focus events, so closing it yields exactly CloseRequested and then
// Destroyed.
TEST(WindowEvents, AWindowNeverShownClosesToo) {
    auto spec = app_window("hidden", "plain.html");
    spec.visible = false;
    ASSERT_TRUE(build(spec));
    EXPECT_FALSE(on_ui([] { return *fixture().backend->is_visible("hidden"); }));
    ASSERT_TRUE(on_ui([] { return fixture().backend->close("hidden"); }));
    ASSERT_TRUE(fixture().sink->wait_event("hidden", Kind::Destroyed, std::nullopt));
    auto events = fixture().sink->events_of("hidden");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event.kind, Kind::CloseRequested);
    EXPECT_EQ(events[1].event.kind, Kind::Destroyed);
}

// show on an unknown label, and a second build under a label already taken, each fail with the
// backend's own message text.
TEST(WindowOps, RefuseUnknownAndTakenLabels) {
    auto missing = on_ui([] { return fixture().backend->show("nobody"); });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), shell::window_not_found_text("nobody"));
    EXPECT_EQ(on_ui([] { return fixture().backend->outer_size("nobody"); }).error(),
              shell::window_not_found_text("nobody"));
    ASSERT_TRUE(build(app_window("taken", "plain.html")));
    auto again = build(app_window("taken", "plain.html"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), shell::label_in_use_text("taken"));
    // Called straight from the test thread rather than through on_ui, so the backend must refuse
    // even a known label.
    EXPECT_FALSE(fixture().backend->show("taken")) << "window operations belong to the UI thread";
    on_ui([] { return fixture().backend->close("taken"); });
    EXPECT_TRUE(fixture().sink->wait_event("taken", Kind::Destroyed, std::nullopt));
}

// Each change is made on the UI thread and then polled with eventually, because the window manager
// applies moves and resizes later.
TEST(WindowOps, PlaceSizeShowHideAndStates) {
    auto spec = app_window("ops", "plain.html");
    spec.title = "e2e ops";
    spec.position = shell::PhysicalPosition{40, 30};
    // inner_size leaves out the decorations, so the outer size checked below is at least 400 by
    // 300.
    spec.inner_size = {400, 300};
    spec.min_inner_size = shell::LogicalSize{200, 150};
    // 4 by 4 pixels at four bytes each gives 64 bytes, which xprop prints as Icon (4 x 4).
    spec.icon = shell::Icon{4, 4, std::vector<std::uint8_t>(64, 128)};
    auto* backend = fixture().backend;
    ASSERT_TRUE(build(spec));
    ASSERT_TRUE(fixture().sink->wait_load("ops", "app://localhost/plain.html", shell::PageLoadStage::Finished));
    EXPECT_EQ(on_ui([&] { return *backend->url("ops"); }), "app://localhost/plain.html");
    EXPECT_TRUE(eventually([&] { return *backend->outer_position("ops") == shell::PhysicalPosition{40, 30}; }))
        << "at " << on_ui([&] { return backend->outer_position("ops")->x; });
    auto size = on_ui([&] { return *backend->outer_size("ops"); });
    EXPECT_GE(size.width, 400);
    EXPECT_GE(size.height, 300);
    const std::string icon = run_tool("xprop -name 'e2e ops' _NET_WM_ICON");
    EXPECT_NE(icon.find("Icon (4 x 4)"), std::string::npos) << icon.substr(0, 200);

    on_ui([&] { return backend->set_outer_position("ops", {200, 150}); });
    EXPECT_TRUE(eventually([&] { return *backend->outer_position("ops") == shell::PhysicalPosition{200, 150}; }));
    on_ui([&] { return backend->set_outer_size("ops", {700, 500}); });
    EXPECT_TRUE(eventually([&] { return *backend->outer_size("ops") == shell::PhysicalSize{700, 500}; }))
        << on_ui([&] { return backend->outer_size("ops")->width; });

    on_ui([&] { return backend->hide("ops"); });
    EXPECT_FALSE(on_ui([&] { return *backend->is_visible("ops"); }));
    on_ui([&] { return backend->show("ops"); });
    EXPECT_TRUE(on_ui([&] { return *backend->is_visible("ops"); }));
    on_ui([&] { return backend->set_focus("ops"); });
    EXPECT_TRUE(eventually([&] { return *backend->is_focused("ops"); }));

    // Minimized through the window manager and restored through the backend.
    run_tool("xdotool search --name '^e2e ops$' windowminimize");
    EXPECT_TRUE(eventually([&] { return *backend->is_minimized("ops"); }));
    on_ui([&] { return backend->unminimize("ops"); });
    EXPECT_TRUE(eventually([&] { return !*backend->is_minimized("ops"); }));

    on_ui([&] { return backend->set_always_on_top("ops", true); });
    EXPECT_TRUE(eventually([] { return wm_state("e2e ops").find("_NET_WM_STATE_ABOVE") != std::string::npos; }));
    on_ui([&] { return backend->set_always_on_top("ops", false); });
    EXPECT_TRUE(eventually([] { return wm_state("e2e ops").find("_NET_WM_STATE_ABOVE") == std::string::npos; }));

    on_ui([&] { return backend->set_fullscreen("ops", true); });
    EXPECT_TRUE(on_ui([&] { return *backend->is_fullscreen("ops"); }));
    EXPECT_TRUE(eventually([&] { return *backend->outer_size("ops") == shell::PhysicalSize{1280, 1024}; }));
    on_ui([&] { return backend->set_fullscreen("ops", false); });
    EXPECT_FALSE(on_ui([&] { return *backend->is_fullscreen("ops"); }));
    // Leaving fullscreen must bring back 700 by 500, the size set before it.
    EXPECT_TRUE(eventually([&] { return *backend->outer_size("ops") == shell::PhysicalSize{700, 500}; }));

    on_ui([&] { return backend->maximize("ops"); });
    // maximize is checked through the window manager's state atoms, not through the size.
    EXPECT_TRUE(eventually(
        [] { return wm_state("e2e ops").find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos; }));
    on_ui([&] { return backend->close("ops"); });
    EXPECT_TRUE(fixture().sink->wait_event("ops", Kind::Destroyed, std::nullopt));
}

// A hidden, undecorated, fixed-size, transparent, always-on-top window must land exactly on each
// rectangle it is given when shown. It must be fully withdrawn between showings and end with
// matching window manager hints.
TEST(WindowOps, AnOverlayLikeWindowLiesExactlyWhereItIsPut) {
    shell::WindowSpec spec = app_window("overlay", "plain.html");
    spec.title = "e2e overlay";
    spec.visible = false;
    spec.decorated = false;
    spec.resizable = false;
    spec.transparent = true;
    spec.always_on_top = true;
    spec.skip_taskbar = true;
    spec.window_background = shell::Rgba{0, 0, 0, 0};
    spec.webview_background = shell::Rgba{0, 0, 0, 0};
    auto* backend = fixture().backend;
    ASSERT_TRUE(build(spec));
    EXPECT_FALSE(on_ui([&] { return *backend->is_visible("overlay"); }));
    ASSERT_TRUE(fixture().sink->wait_load("overlay", "app://localhost/plain.html", shell::PageLoadStage::Finished))
        << "a hidden window loads its page all the same";
    // Every showing takes the rectangle it is given, smaller ones after larger ones too, and
    // below the size a window gets when it is built without one.
    for (auto [x, y, w, h] : {std::tuple{100, 80, 640, 360}, std::tuple{0, 0, 1280, 1024},
                              std::tuple{120, 90, 1000, 600}, std::tuple{300, 200, 420, 260},
                              std::tuple{10, 20, 900, 700}}) {
        // Position, size, showing and focus go in one UI task, so the window is mapped with the
        // new rectangle already set.
        on_ui([&] {
            backend->set_outer_position("overlay", {x, y});
            backend->set_outer_size("overlay", {w, h});
            backend->show("overlay");
            return backend->set_focus("overlay");
        });
        // Managed by the window manager first, so the rectangle read is the one it shows.
        EXPECT_TRUE(eventually([] { return wm_state("e2e overlay").find("_NET_WM_STATE_ABOVE") != std::string::npos; }))
            << "the overlay shown as " << w << "x" << h << " was never managed";
        // Position and size must both match in the same poll; on failure the message reads both
        // back on the UI thread.
        EXPECT_TRUE(eventually([&] {
            return *backend->outer_position("overlay") == shell::PhysicalPosition{x, y} &&
                   *backend->outer_size("overlay") == shell::PhysicalSize{w, h};
        })) << "at " << x << "," << y << " size " << w << "x" << h << ": got " << on_ui([&] {
            auto p = *backend->outer_position("overlay");
            auto s = *backend->outer_size("overlay");
            return std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(s.width) + "x" +
                   std::to_string(s.height);
        });
        on_ui([&] { return backend->hide("overlay"); });
        // Let the window manager see the window withdrawn before it is shown again.
        EXPECT_TRUE(eventually([] { return wm_state("e2e overlay").find("not found") != std::string::npos; }))
            << "the overlay hidden after " << w << "x" << h << " is still managed";
    }
    // Shown once more, at the last rectangle given: 10,20 with 900 by 700.
    on_ui([&] { return backend->show("overlay"); });
    EXPECT_TRUE(eventually([] {
        const std::string state = wm_state("e2e overlay");
        return state.find("_NET_WM_STATE_ABOVE") != std::string::npos &&
               state.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos;
    })) << wm_state("e2e overlay");
    // xwininfo reports the depth of the X visual; a depth of 32 bits carries an alpha channel.
    EXPECT_NE(run_tool("xwininfo -name 'e2e overlay'").find("Depth: 32"), std::string::npos)
        << "a transparent window needs a visual with alpha";
    // The user cannot resize it: the window manager is given its last size as both limits.
    const std::string hints = run_tool("xprop -name 'e2e overlay' WM_NORMAL_HINTS");
    // The last showing was 900 by 700, so both the minimum and the maximum size hints must be 900
    // by 700.
    EXPECT_NE(hints.find("minimum size: 900 by 700"), std::string::npos) << hints;
    EXPECT_NE(hints.find("maximum size: 900 by 700"), std::string::npos) << hints;
    on_ui([&] { return backend->close("overlay"); });
    EXPECT_TRUE(fixture().sink->wait_event("overlay", Kind::Destroyed, std::nullopt));
}

// Reads GTK's dark-theme preference; the tests call it on the UI thread, through on_page_load,
// eventually or on_ui.
bool prefers_dark_theme() {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark != FALSE;
}

// Resets the preference on the UI thread, so each dark-theme test starts light and the switch to
// dark can be seen.
void prefer_light_theme() {
    on_ui([] {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
        return 0;
    });
}

// A port that takes connections and never answers: a load from it never ends.
class SilentPort {
public:
    // Binds a loopback port chosen by the kernel and listens, but never accepts. A connection
    // waits in the backlog with no reply, so a page load from this port never finishes.
    SilentPort() {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // If bind, listen or getsockname fails, no URL can be given, so construction throws.
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket_, 4) != 0 ||
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no silent port");
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort() { ::close(socket_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/never"; }

private:
    int socket_ = -1;
    int port_ = 0;
};

// The theme waits for the window's first load to end: switching it restyles and redraws the
// web view, and a redraw before the page's first paint stalls the UI thread.
TEST(WindowOps, ADarkWindowTurnsTheApplicationDarkOnceItsPageHasLoaded) {
    using Clock = std::chrono::steady_clock;
    prefer_light_theme();
    struct AtStart {
        bool seen = false;
        bool dark = false;
        Clock::duration after{};
    };
    // Shared between the handler and the test; it is read through on_ui, so the read happens on
    // the thread that wrote it.
    auto at_start = std::make_shared<AtStart>();  // written on the UI thread, read after the load
    const auto built_at = Clock::now();
    auto spec = app_window("dark", "plain.html");
    spec.theme = shell::Theme::Dark;
    // Records only the first Started stage: whether the application was already dark then, and how
    // long after building it came.
    spec.on_page_load = [at_start, built_at](const std::string&, shell::PageLoadStage stage) {
        if (stage != shell::PageLoadStage::Started || at_start->seen) return;
        *at_start = {true, prefers_dark_theme(), Clock::now() - built_at};
    };
    ASSERT_TRUE(build(spec));
    ASSERT_TRUE(fixture().sink->wait_load("dark", "app://localhost/plain.html", shell::PageLoadStage::Finished));
    const auto loaded_after = Clock::now() - built_at;
    const auto seen = on_ui([at_start] { return *at_start; });
    ASSERT_TRUE(seen.seen);
    // The check only means something when the load started before kThemeLimit; after that, the
    // limit alone may already have switched the theme.
    if (seen.after < shell::gtk::kThemeLimit) {
        EXPECT_FALSE(seen.dark) << "the theme switched before the window's first load ended";
    }
    // Once the load has ended the switch comes at the next idle moment, not at the limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(shell::gtk::kThemeLimit - loaded_after);
    // With 1 s or less left, a switch after the load and one at the limit cannot be told apart, so
    // only the final check applies.
    if (left > 1s) {
        EXPECT_TRUE(eventually(prefers_dark_theme, left - 500ms)) << "the theme waited for its limit";
    }
    EXPECT_TRUE(eventually(prefers_dark_theme));
    on_ui([] { return fixture().backend->close("dark"); });
    EXPECT_TRUE(fixture().sink->wait_event("dark", Kind::Destroyed, std::nullopt));
}

// A page from SilentPort never finishes, so the dark theme can only come through the limit: no
// earlier than 100 ms before it and no later than 5 s after.
TEST(WindowOps, ADarkWindowWhosePageNeverLoadsTurnsTheApplicationDarkAtTheLimit) {
    using Clock = std::chrono::steady_clock;
    prefer_light_theme();
    SilentPort silent;
    auto spec = app_window("dark-silent", "plain.html");
    spec.content = shell::WindowContent::external(silent.url());
    spec.theme = shell::Theme::Dark;
    const auto built_at = Clock::now();
    ASSERT_TRUE(build(spec));
    EXPECT_TRUE(eventually(prefers_dark_theme, shell::gtk::kThemeLimit + 5s));
    EXPECT_GE(Clock::now() - built_at, shell::gtk::kThemeLimit - 100ms) << "the theme switched before its limit";
    // Confirms the premise: had the silent page finished, the theme could have switched after the
    // load instead of at the limit.
    for (const auto& load : fixture().sink->loads_of("dark-silent"))
        EXPECT_NE(load.stage, shell::PageLoadStage::Finished) << "the silent page was meant to stay loading";
    on_ui([] { return fixture().backend->close("dark-silent"); });
    EXPECT_TRUE(fixture().sink->wait_event("dark-silent", Kind::Destroyed, std::nullopt));
}

// on_navigation refuses any URL containing "blocked", whether the backend navigates there or the
// page sets location.href. A refused navigation reaches no server and reports no load stages,
// while the allowed one reports Started and Finished.
TEST(Navigation, TheHandlerRefusesAndPageLoadsAreReported) {
    struct Seen {
        std::mutex mutex;
        std::vector<std::string> navigations;
        std::vector<std::pair<std::string, shell::PageLoadStage>> loads;
    };
    auto seen = std::make_shared<Seen>();
    auto spec = app_window("nav", "plain.html");
    spec.on_navigation = [seen](const std::string& url) {
        std::lock_guard lock(seen->mutex);
        seen->navigations.push_back(url);
        return url.find("blocked") == std::string::npos;
    };
    spec.on_page_load = [seen](const std::string& url, shell::PageLoadStage stage) {
        std::lock_guard lock(seen->mutex);
        seen->loads.emplace_back(url, stage);
    };
    auto* backend = fixture().backend;
    auto& sink = *fixture().sink;
    const std::string origin = fixture().server->origin();
    ASSERT_TRUE(build(spec));
    ASSERT_TRUE(sink.wait_load("nav", "app://localhost/plain.html", shell::PageLoadStage::Finished));

    on_ui([&] { return backend->navigate("nav", origin + "/blocked.html"); });
    on_ui([&] { return backend->eval("nav", "location.href = '" + origin + "/blocked.html?by-page'"); });
    // Gives a refused navigation time to reach the server, had it gone through.
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(fixture().server->saw("/blocked.html"));
    EXPECT_EQ(on_ui([&] { return *backend->url("nav"); }), "app://localhost/plain.html");

    on_ui([&] { return backend->navigate("nav", origin + "/allowed.html"); });
    ASSERT_TRUE(sink.wait_load("nav", origin + "/allowed.html", shell::PageLoadStage::Finished));
    // The allowed load's stages reach the sink as well as the window's own handler.
    EXPECT_TRUE(sink.wait_load("nav", origin + "/allowed.html", shell::PageLoadStage::Started));
    EXPECT_EQ(on_ui([&] { return *backend->url("nav"); }), origin + "/allowed.html");

    // Held to the end, because the handler may still run on the UI thread.
    std::lock_guard lock(seen->mutex);
    EXPECT_NE(std::find(seen->navigations.begin(), seen->navigations.end(), origin + "/blocked.html"),
              seen->navigations.end());
    EXPECT_NE(std::find(seen->navigations.begin(), seen->navigations.end(), origin + "/blocked.html?by-page"),
              seen->navigations.end());
    using Stage = shell::PageLoadStage;
    // Exactly these four entries in this order, so neither refused navigation reported a stage.
    const std::vector<std::pair<std::string, Stage>> expected{{"app://localhost/plain.html", Stage::Started},
                                                              {"app://localhost/plain.html", Stage::Finished},
                                                              {origin + "/allowed.html", Stage::Started},
                                                              {origin + "/allowed.html", Stage::Finished}};
    EXPECT_EQ(seen->loads, expected);
    on_ui([&] { return backend->close("nav"); });
}

// As the sign-in windows are built: an outside address, a handler that lets everything go on.
TEST(Navigation, AWindowOnAnOutsideAddressNeverShowsTheAppsPagesInItsTopFrameOrItsFrames) {
    auto* backend = fixture().backend;
    auto& sink = *fixture().sink;
    const std::string origin = fixture().server->origin();
    auto spec = app_window("outside", "");
    spec.content = shell::WindowContent::external(origin + "/allowed.html");
    spec.on_navigation = [](const std::string&) { return true; };
    ASSERT_TRUE(build(spec));
    ASSERT_TRUE(sink.wait_load("outside", origin + "/allowed.html", shell::PageLoadStage::Finished));

    // A frame of the app's page, one inside a frame, and a frame sent there later; a frame
    // that showed it would be of another origin. The page then says where its frames are.
    on_ui([&] {
        return backend->eval("outside", R"(
          const frame = (parent, src) => {
            const f = parent.createElement('iframe');
            if (src) f.src = src;
            parent.body.appendChild(f);
            return f;
          };
          const direct = frame(document, 'app://localhost/plain.html');
          const outer = frame(document, null);
          const inner = frame(outer.contentDocument, 'app://localhost/plain.html');
          const later = frame(document, null);
          later.contentWindow.location.href = 'app://localhost/plain.html';
          const where = (f) => { try { return f.contentWindow.location.href; } catch (e) { return 'another origin'; } };
          setTimeout(() => window.__SHELL_IPC__.invoke('echo', {
            frames: [where(direct), where(inner), where(later)] }), 1500);
        )");
    });
    const auto seen = sink.wait_call([](const BridgeCall& c) { return c.label == "outside" && c.command == "echo"; });
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->args, (Json{{"frames", {"about:blank", "about:blank", "about:blank"}}}));

    on_ui([&] { return backend->eval("outside", "location.href = 'app://localhost/plain.html'"); });
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(on_ui([&] { return *backend->url("outside"); }), origin + "/allowed.html");
    for (const auto& load : sink.loads_of("outside")) EXPECT_FALSE(load.url.starts_with("app:")) << load.url;
    on_ui([&] { return backend->close("outside"); });
}

// What a page gets of the app's files: a script read by a synchronous request, the page
// fetched, a picture of it loaded as an image. The page says it through the bridge.
const char* const kAppFilesProbe = R"(
  (async () => {
    let script = 'refused';
    try {
      const request = new XMLHttpRequest();
      request.open('GET', 'app://localhost/bridge.js', false);
      request.send();
      if (request.status === 200 || request.responseText.length > 0) script = 'read';
    } catch (_) {}
    const page = await fetch('app://localhost/plain.html', { mode: 'no-cors', cache: 'no-store' })
      .then(() => 'answered', () => 'refused');
    const image = await new Promise((resolve) => {
      const frame = document.createElement('img');
      frame.onload = () => resolve('loaded');
      frame.onerror = () => resolve('refused');
      frame.src = 'app://localhost/plain.html?' + Math.random();
    });
    window.__SHELL_IPC__.invoke('echo', { script, page, image });
  })();
)";

// The app's files go to the windows built on them alone; a window on an outside address is
// refused each, however it asks.
TEST(AppScheme, AnswersOnlyTheWindowsBuiltOnTheAppsPages) {
    // Each window runs kAppFilesProbe and reports what its three requests for app files got. The
    // window on the outside address must see all three refused, while the app window's requests
    // are answered.
    auto* backend = fixture().backend;
    auto& sink = *fixture().sink;
    const std::string origin = fixture().server->origin();
    struct Case {
        std::string label;
        bool outside;
        Json seen;
    };
    const Case cases[] = {
        {"files-outside", true, Json{{"script", "refused"}, {"page", "refused"}, {"image", "refused"}}},
        // The app's page is no picture: the image fails there too, but the request was answered.
        {"files-app", false, Json{{"script", "read"}, {"page", "answered"}, {"image", "refused"}}},
    };
    for (const Case& c : cases) {
        auto spec = app_window(c.label, "plain.html");
        if (c.outside) spec.content = shell::WindowContent::external(origin + "/allowed.html");
        // The handler allows every navigation, so any refusal comes from the app scheme itself.
        spec.on_navigation = [](const std::string&) { return true; };
        ASSERT_TRUE(build(spec));
        ASSERT_TRUE(sink.wait_load(c.label, c.outside ? origin + "/allowed.html" : "app://localhost/plain.html",
                                   shell::PageLoadStage::Finished));
        on_ui([&] { return backend->eval(c.label, kAppFilesProbe); });
        const auto seen = sink.wait_call([&](const BridgeCall& call) { return call.label == c.label && call.command == "echo"; });
        ASSERT_TRUE(seen) << c.label;
        EXPECT_EQ(seen->args, c.seen) << c.label;
        on_ui([&] { return backend->close(c.label); });
    }
}

// The whole text the recorder script from make_desktop has appended so far.
std::string opened_log() {
    std::ifstream in(fixture().temp_dir + "/opened.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// open_url is called from the test thread. An https and a mailto address must each reach the
// handler; each refused address returns false and leaves the log unchanged.
TEST(OpenUrl, OnlyWebMailAndPhoneAddressesReachTheDefaultHandlerAsOneArgument) {
    auto* backend = fixture().backend;
    // The query holds a shell command substitution. Passed as one argument it stays plain text, so
    // the log must hold the address verbatim with a count of 1, and /tmp/e2e-pwned must not exist.
    const std::string tricky = "https://example.test/a%20b?x=1&y=$(touch%20/tmp/e2e-pwned);z";
    // Polls the log every 50 ms for up to 10 s and returns it whether or not it matches, so a
    // mismatch shows in the failure message.
    auto wait_log = [](const std::string& expected) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (opened_log() != expected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        return opened_log();
    };
    ASSERT_TRUE(backend->open_url(tricky));
    EXPECT_EQ(wait_log("1\n" + tricky + "\n"), "1\n" + tricky + "\n");
    ASSERT_TRUE(backend->open_url("mailto:someone@example.test"));
    const std::string both = "1\n" + tricky + "\n1\nmailto:someone@example.test\n";
    EXPECT_EQ(wait_log(both), both);
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.test/", "not a url",
                                "app://localhost/index.html"})
        EXPECT_FALSE(backend->open_url(refused)) << refused;
    // Gives a refused address time to reach the recorder, had it been passed on.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(opened_log(), both) << "a refused address reached the handler";
    EXPECT_FALSE(std::filesystem::exists("/tmp/e2e-pwned"));
}

}  // namespace
}  // namespace e2e
