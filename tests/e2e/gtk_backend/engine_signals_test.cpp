// What the engine may do for each kind of view: every engine signal has its decision, a page
// that asks for dialogs, prompts or fullscreen without a press holds nothing up,
// and a page whose web process is killed loads again or closes its window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "engine_signals.h"
#include "fixture_assets.h"
#include "harness.h"

namespace e2e {
namespace {

using Kind = shell::WindowEvent::Kind;
using shell::gtk::SignalDecision;

// g_signal_list_ids lists only the signals the type itself creates, not those of its parents. The
// class is referenced first so that its signals are registered before the listing.
std::set<std::string> signals_of(GType type) {
    gpointer type_class = g_type_class_ref(type);
    guint count = 0;
    guint* ids = g_signal_list_ids(type, &count);
    std::set<std::string> names;
    for (guint i = 0; i < count; ++i) names.insert(g_signal_name(ids[i]));
    g_free(ids);
    g_type_class_unref(type_class);
    return names;
}

// Checks each of the three engine types both ways: every signal the engine lists needs exactly one
// row, and every row must name a real signal. The multiset makes a duplicated row count twice.
TEST(EngineSignals, EverySignalAPageCanReachHasOneRowAndEveryRowIsASignal) {
    const std::vector<std::pair<std::string, GType>> types = {
        {"WebKitWebView", WEBKIT_TYPE_WEB_VIEW},
        {"WebKitWebContext", WEBKIT_TYPE_WEB_CONTEXT},
        {"WebKitWebsiteDataManager", WEBKIT_TYPE_WEBSITE_DATA_MANAGER},
    };
    for (const auto& [name, type] : types) {
        // GTK types are read on the UI thread through on_ui.
        const std::set<std::string> engine = on_ui([type] { return signals_of(type); });
        std::multiset<std::string> rows;
        for (const auto& row : shell::gtk::engine_signal_table())
            if (name == row.type) rows.insert(row.signal);
        for (const auto& signal : engine)
            EXPECT_EQ(rows.count(signal), 1u) << name << "::" << signal << " needs exactly one row";
        for (const auto& signal : rows) EXPECT_TRUE(engine.contains(signal)) << name << " has no signal " << signal;
    }
    // Every row must belong to one of the three types read above and give a non-empty reason.
    for (const auto& row : shell::gtk::engine_signal_table()) {
        const bool known = std::any_of(types.begin(), types.end(), [&](const auto& t) { return t.first == row.type; });
        EXPECT_TRUE(known) << row.type << "::" << row.signal << " is a row of a type the test does not read";
        EXPECT_NE(std::string(row.why), "") << row.signal;
    }
}

// Every toplevel on screen, the program's windows with menus and dialogs alike; on the UI thread.
int count_shown_toplevels() {
    // The list holds no references to the windows, so only the list itself is freed.
    GList* all = gtk_window_list_toplevels();
    int shown = 0;
    for (GList* item = all; item; item = item->next)
        if (gtk_widget_get_visible(GTK_WIDGET(item->data))) ++shown;
    g_list_free(all);
    return shown;
}

// Same count, run on the UI thread from the test thread.
int shown_toplevels() { return on_ui(count_shown_toplevels); }

// Dialogs the engine draws inside a view (a password prompt, a script dialog) are the
// engine's own children of the view, beside its web views (an inspector) and its text input.
std::string dialogs_in_views() {
    return on_ui([] {
        // The type is looked up by name. A toplevel counts only when its direct child is this type
        // or derives from it.
        const GType base = g_type_from_name("WebKitWebViewBase");
        std::string dialogs;
        GList* all = gtk_window_list_toplevels();
        for (GList* item = all; item; item = item->next) {
            GtkWidget* child = GTK_IS_BIN(item->data) ? gtk_bin_get_child(GTK_BIN(item->data)) : nullptr;
            if (!child || !g_type_is_a(G_OBJECT_TYPE(child), base)) continue;
            std::vector<GtkWidget*> children;
            // forall, unlike foreach, also visits internal children, so the engine's own widgets
            // are seen.
            gtk_container_forall(
                GTK_CONTAINER(child),
                [](GtkWidget* widget, gpointer out) { static_cast<std::vector<GtkWidget*>*>(out)->push_back(widget); },
                &children);
            // A child whose type name starts with WebKit, but which is not itself a view, counts
            // as a dialog. Names are joined with trailing spaces, so an empty result means none
            // was found.
            for (GtkWidget* widget : children)
                if (!g_type_is_a(G_OBJECT_TYPE(widget), base) &&
                    std::string(G_OBJECT_TYPE_NAME(widget)).starts_with("WebKit"))
                    dialogs += std::string(G_OBJECT_TYPE_NAME(widget)) + " ";
        }
        g_list_free(all);
        return dialogs;
    });
}

bool grabbed() {
    // True when GTK holds a widget grab or the default seat's pointer is grabbed on the default
    // display.
    return on_ui([] { return gtk_grab_get_current() != nullptr || gdk_display_device_is_grabbed(
        gdk_display_get_default(), gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()))); });
}

std::string probe_script() {
    std::ifstream file(FIXTURE_DIR "/remote/engine-probes.js");
    std::stringstream text;
    text << file.rdbuf();
    // The port is put in front as a global, so the probes know where the local server listens.
    return "window.__probePort = " + std::to_string(fixture().server->port()) + ";\n" + text.str();
}

// Waits for an engine-probe report for this probe from this window. It returns nullopt when none
// comes in time, and the empty text when a report has no result.
std::optional<std::string> probe_result(const std::string& label, const std::string& probe,
                                        std::chrono::milliseconds timeout = 20s) {
    auto call = fixture().sink->wait_call(
        [&](const BridgeCall& c) {
            return c.label == label && c.command == "report" && c.args.value("kind", "") == "engine-probe" &&
                   c.args.value("probe", "") == probe;
        },
        timeout);
    if (!call) return std::nullopt;
    return call->args.value("result", "");
}

// What a page gets when it asks without a press; the same in every kind of view.
const std::vector<std::pair<std::string, std::string>> kAnswersWithoutPress = {
    {"print", "returned"},     {"file-chooser", "went on"}, {"color-chooser", "went on"},
    {"authenticate", "went on"}, {"notification", "denied"},  {"fullscreen", "refused"},
};

// app_content picks the app-scheme page over the server's engine-page.html; role is handed to the
// window as it is.
struct ViewCase {
    std::string name;
    bool app_content;
    std::optional<shell::WindowRole> role;
    bool popup = false;  // the probes run in an engine pop-up that the window opens without a press
};

// Five views: the app's own page, its own overlay, an outside page, a sign-in window, and a pop-up
// opened from an outside page.
const std::vector<ViewCase> kViewCases = {
    {"own-page", true, std::nullopt},
    {"own-overlay", true, shell::WindowRole::OwnOverlay},
    {"outside-app", false, std::nullopt},
    {"sign-in", false, shell::WindowRole::SignIn},
    {"popup", false, std::nullopt, true},
};

shell::WindowSpec probed_window(const ViewCase& c, const std::string& label) {
    auto spec = app_window(label, "plain.html");
    if (!c.app_content)
        spec.content = shell::WindowContent::external(fixture().server->origin() + "/engine-page.html");
    spec.role = c.role;
    // In the pop-up case the probes are kept out of the window, because they run in the pop-up.
    if (!c.popup) spec.init_scripts = {{probe_script(), shell::ScriptFrames::MainFrame}};
    // Allows an engine new window only when the request carries a size, so the window.open below,
    // which has a width and height, gets through.
    spec.on_new_window = [](const shell::NewWindowRequest& r) {
        return r.size ? shell::NewWindowAnswer::Allow : shell::NewWindowAnswer::Deny;
    };
    return spec;
}

std::string popup_result(const std::string& probe) {
    // The pop-up reports by requesting /engine-report from the local server. The trailing & stops
    // a probe name from matching a longer name that starts with it, such as done against doneX.
    const std::string target = fixture().server->wait_for("/engine-report?probe=" + probe + "&", 20s);
    if (target.empty()) return "(no answer)";
    const auto at = target.find("result=");
    // A request without result= gives the empty text, which matches none of the expected answers.
    if (at == std::string::npos) return "";
    // 7 is the length of "result=", and only %20 is decoded afterwards, so "result=went%20on" ends
    // as "went on".
    std::string result = target.substr(at + 7);
    for (std::size_t space; (space = result.find("%20")) != std::string::npos;) result.replace(space, 3, " ");
    return result;
}

TEST(EngineSignals, APageThatAsksWithoutAPressGetsNoDialogPromptOrFullscreenAndHoldsNothingUp) {
    auto& sink = *fixture().sink;
    for (const ViewCase& c : kViewCases) {
        SCOPED_TRACE(c.name);
        const std::string label = "engine-" + c.name;
        // Counted before building, so afterwards exactly the new window must be added, plus its
        // pop-up in that case.
        const int before = shown_toplevels();
        ASSERT_TRUE(build(probed_window(c, label)));
        // A focused window is the starting point for the focus check at the end.
        ASSERT_TRUE(sink.wait_event(label, Kind::Focused, true)) << "the window never got the focus";
        if (c.popup) {
            ASSERT_TRUE(sink.wait_load(label, fixture().server->origin() + "/engine-page.html",
                                       shell::PageLoadStage::Finished));
            on_ui([&] {
                // Width and height in the features give the request a size, which probed_window's
                // handler allows.
                return fixture().backend->eval(label, "window.open('/engine-popup.html', '_blank', 'width=360,height=240')");
            });
            // Each answer is waited for in turn, with up to 20s each.
            for (const auto& [probe, answer] : kAnswersWithoutPress) EXPECT_EQ(popup_result(probe), answer) << probe;
            EXPECT_NE(popup_result("done"), "(no answer)");
        } else {
            for (const auto& [probe, answer] : kAnswersWithoutPress)
                EXPECT_EQ(probe_result(label, probe).value_or("(no answer)"), answer) << probe;
            EXPECT_TRUE(probe_result(label, "done"));
        }
        // Nothing but the window (and its pop-up) came up, nothing holds the input, and the
        // window the user was using still has the keyboard.
        EXPECT_EQ(shown_toplevels(), before + (c.popup ? 2 : 1));
        EXPECT_FALSE(grabbed());
        EXPECT_EQ(dialogs_in_views(), "") << "a prompt waits inside a view";
        EXPECT_TRUE(on_ui([&] { return fixture().backend->is_focused(label); }).value_or(false));
        on_ui([&] { return fixture().backend->close(label); });
        ASSERT_TRUE(sink.wait_event(label, Kind::Destroyed, std::nullopt));
        // eventually checks again on the UI thread, so a pop-up that closes shortly after its
        // window still passes.
        EXPECT_TRUE(eventually([&] { return count_shown_toplevels() == before; })) << "a pop-up outlived its window";
    }
}

// The web processes of this program, as an out-of-memory kill would end them.
int kill_web_processes() {
    // Scans /proc and sends SIGKILL to each web process whose ancestry leads back to this process.
    // It returns how many kills succeeded.
    int killed = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        // Skips entries such as self, whose names are not all digits.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        std::string line, name;
        pid_t parent = 0;
        while (std::getline(status, line)) {
            if (line.starts_with("Name:")) name = line.substr(5);
            if (line.starts_with("PPid:")) parent = std::stoi(line.substr(5));
        }
        // The kernel cuts process names to 15 characters, so the name is matched in its cut form.
        if (name.find("WebKitWebProces") == std::string::npos) continue;
        // Its parent may be a sandbox helper of ours.
        for (int depth = 0; depth < 4 && parent > 1 && parent != ::getpid(); ++depth) {
            std::ifstream up("/proc/" + std::to_string(parent) + "/status");
            pid_t next = 0;
            while (std::getline(up, line))
                if (line.starts_with("PPid:")) next = std::stoi(line.substr(5));
            parent = next;
        }
        // Only descendants of this process are killed, so web processes of other programs are left
        // alone.
        if (parent == ::getpid() && ::kill(std::stoi(pid), SIGKILL) == 0) ++killed;
    }
    return killed;
}

// Counts the page's alive reports; the page sends one on each load event.
std::size_t alive_reports(const std::string& label) {
    std::size_t count = 0;
    for (const auto& call : fixture().sink->calls())
        if (call.label == label && call.command == "report" && call.args.value("kind", "") == "alive") ++count;
    return count;
}

// Polls off the UI thread (the sink's own waits hold its lock while they test).
bool poll_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 20s) {
    // Tries cond every 50ms and returns false once the deadline has passed with cond still false.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

bool wait_alive(const std::string& label, std::size_t count) {
    // Waits until at least count loads have reported; for example, 2 once the page has loaded
    // again after a kill.
    return poll_until([&] { return alive_reports(label) >= count; });
}

TEST(EngineSignals, APageWhoseWebProcessIsKilledLoadsAgainOrClosesItsWindow) {
    auto& sink = *fixture().sink;
    const std::string alive =
        "window.addEventListener('load', () => window.__SHELL_IPC__.invoke('report', { kind: 'alive' }));";
    for (const ViewCase& c : kViewCases) {
        if (c.popup) continue;
        SCOPED_TRACE(c.name);
        const std::string label = "ended-" + c.name;
        auto spec = probed_window(c, label);
        // The probes are replaced by a script that reports alive on every load.
        spec.init_scripts = {{alive, shell::ScriptFrames::MainFrame}};
        ASSERT_TRUE(build(spec));
        ASSERT_TRUE(wait_alive(label, 1));
        // At least one of our web processes must have been killed, or nothing was tried.
        ASSERT_GT(kill_web_processes(), 0);
        // App pages and sign-in windows are expected to load again, and any other outside page
        // must close its window.
        if (c.role == shell::WindowRole::SignIn || c.app_content) {
            EXPECT_TRUE(wait_alive(label, 2)) << "the page never came back";
            EXPECT_TRUE(on_ui([&] { return fixture().backend->has_window(label); }));
            on_ui([&] { return fixture().backend->close(label); });
        } else {
            EXPECT_TRUE(sink.wait_event(label, Kind::Destroyed, std::nullopt, 20s)) << "a dead window stayed";
        }
        // Both branches end with the window destroyed: by close in the first branch, and by the
        // kill in the second.
        ASSERT_TRUE(sink.wait_event(label, Kind::Destroyed, std::nullopt, 20s));
    }
}

TEST(EngineSignals, APageThatEndsAtEveryLoadClosesItsWindowInsteadOfLoopingForever) {
    auto& sink = *fixture().sink;
    auto spec = app_window("ends-always", "plain.html");
    spec.init_scripts = {
        {"window.addEventListener('load', () => window.__SHELL_IPC__.invoke('report', { kind: 'alive' }));",
         shell::ScriptFrames::MainFrame}};
    ASSERT_TRUE(build(spec));
    // loads counts the alive reports seen so far, starting with the first load.
    std::size_t loads = 1;
    ASSERT_TRUE(wait_alive("ends-always", loads));
    // A 0ms wait only checks whether the window is already gone.
    while (!sink.wait_event("ends-always", Kind::Destroyed, std::nullopt, 0ms)) {
        // More than four loads means the page keeps being loaded again with no limit.
        ASSERT_LE(loads, 4u) << "the page was loaded again without end";
        ASSERT_GT(kill_web_processes(), 0);
        // After each kill, the page must either report once more or its window must disappear.
        const bool back = poll_until([&] {
            return alive_reports("ends-always") > loads || !fixture().backend->has_window("ends-always");
        });
        ASSERT_TRUE(back) << "neither loaded again nor closed";
        if (alive_reports("ends-always") > loads) ++loads;
        else ASSERT_TRUE(sink.wait_event("ends-always", Kind::Destroyed, std::nullopt, 20s));
    }
    // One first load plus three loads again; after that, the next kill closes the window.
    EXPECT_EQ(loads, 4u) << "three loads again, then the window closes";
}

}  // namespace
}  // namespace e2e
