/*
 * Keeps one row per engine signal, with a decision for each of five view kinds, and connects here
 * the decisions that need a handler. connect_engine_signals walks only the WebKitWebView rows;
 * connect_row attaches a refusal, the pointer-lock filter or the termination handler, and leaves
 * Engine and Window cells alone. A cell whose decision has no matching handler aborts the program
 * when a view of that kind is connected. Web-process endings are counted per view in an Ends
 * record kept as the view's object data, which chooses between reloading and closing the window.
 */
#include "engine_signals.h"

#include <chrono>
#include <cstdlib>
#include <deque>

namespace shell::gtk {

namespace {

using D = SignalDecision;

// Rows are matched on these names with g_strcmp0 against SignalRow::type.
constexpr const char* kView = "WebKitWebView";
constexpr const char* kContext = "WebKitWebContext";

// Columns: own page (the library window), own overlay, outside app (game windows), their
// pop-ups, sign-in (account windows).
constexpr SignalRow kTable[] = {
    {kView, "print", D::Refuse, D::Refuse, D::Refuse, D::Refuse, D::Refuse,
     "the engine's print dialog is modal for the whole program and opens at a page's call; nothing prints"},
    {kView, "run-file-chooser", D::Refuse, D::Refuse, D::Refuse, D::Refuse, D::Refuse,
     "the chooser is modal for the whole program; no page of ours takes files"},
    {kView, "permission-request", D::Refuse, D::Refuse, D::PointerLockOnly, D::Refuse, D::Refuse,
     "no page is given the camera, microphone, location, notifications or stored data of other sites; a "
     "game may hold the pointer while its window is the one in use (Escape lets it go)"},
    {kView, "query-permission-state", D::Engine, D::Engine, D::Engine, D::Engine, D::Engine,
     "an answer only; every request itself is decided above"},
    {kView, "authenticate", D::Refuse, D::Refuse, D::Refuse, D::Refuse, D::Refuse,
     "any frame could put a password prompt over the page; no site of ours signs in that way"},
    {kView, "show-notification", D::Refuse, D::Refuse, D::Refuse, D::Refuse, D::Refuse,
     "desktop notifications are not given (their permission is refused too)"},
    {kView, "run-color-chooser", D::Refuse, D::Refuse, D::Refuse, D::Refuse, D::Refuse,
     "the colour dialog is a window of its own over the program; no page of ours picks colours"},
    {kView, "show-option-menu", D::Engine, D::Engine, D::Engine, D::Engine, D::Engine,
     "a list's menu opens only at the user's click or key in the view, and closes with it"},
    {kView, "context-menu", D::Engine, D::Engine, D::Engine, D::Engine, D::Engine,
     "opens only at the user's right click or menu key, over the view; it carries the developer tools"},
    {kView, "context-menu-dismissed", D::Engine, D::Engine, D::Engine, D::Engine, D::Engine, "a notice only"},
    {kView, "enter-fullscreen", D::Engine, D::Engine, D::Engine, D::Engine, D::Engine,
     "the engine asks for the user's press in the view itself and Escape leaves; the window's state follows "
     "and the program reads it back (a handler that holds the engine back leaves it in a broken state)"},
    {kView, "leave-fullscreen", D::Engine, D::Engine, D::Engine, D::Engine, D::Engine,
     "the window leaves the fullscreen the page entered"},
    {kView, "script-dialog", D::Window, D::Window, D::Window, D::Window, D::Window,
     "unseen_dialogs: drawn inside the view when the user can see it, else answered at once as cancelled"},
    {kView, "create", D::Window, D::Window, D::Window, D::Window, D::Window,
     "popup: the window's new-window handler decides; pop-ups of pop-ups stay within their family"},
    {kView, "ready-to-show", D::Engine, D::Engine, D::Engine, D::Window, D::Engine,
     "popup: a pop-up shows once the engine confirms its size; a window of the program never gets it"},
    {kView, "run-as-modal", D::Engine, D::Engine, D::Engine, D::Engine, D::Engine,
     "the engine no longer runs pages as modal; nothing is done"},
    {kView, "close", D::Engine, D::Engine, D::Engine, D::Window, D::Engine,
     "a page may close only a pop-up it opened, as in a browser; the program's windows stay"},
    {kView, "decide-policy", D::Window, D::Window, D::Window, D::Window, D::Window,
     "host_window and popup: the navigation handler, and no outside view ever shows the app's own pages"},
    {kView, "load-changed", D::Window, D::Window, D::Window, D::Engine, D::Window,
     "host_window: the page-load handler; a pop-up has none"},
    {kView, "load-failed", D::Engine, D::Engine, D::Engine, D::Engine, D::Engine,
     "the engine's error page, inside the view"},
    {kView, "load-failed-with-tls-errors", D::Engine, D::Engine, D::Engine, D::Engine, D::Engine,
     "the load fails with the engine's error page; no exception is offered"},
    {kView, "insecure-content-detected", D::Engine, D::Engine, D::Engine, D::Engine, D::Engine,
     "a notice only; the engine blocks what it must"},
    {kView, "web-process-crashed", D::Engine, D::Engine, D::Engine, D::Engine, D::Engine,
     "announces a crash that web-process-terminated also reports; decided there"},
    {kView, "web-process-terminated", D::Reload, D::Reload, D::Close, D::Close, D::Reload,
     "the program's own pages and the sign-in pages load again (the session is the host's); a game whose "
     "page ended closes as if it had exited, and a pop-up goes"},
    {kView, "mouse-target-changed", D::Engine, D::Engine, D::Engine, D::Engine, D::Engine, "a notice only"},
    {kView, "resource-load-started", D::Engine, D::Engine, D::Engine, D::Engine, D::Engine, "a notice only"},
    {kView, "submit-form", D::Engine, D::Engine, D::Engine, D::Engine, D::Engine, "a notice only"},
    {kView, "user-message-received", D::Window, D::Window, D::Window, D::Engine, D::Window,
     "host_window: the bridge's calls; a pop-up has no bridge"},
    {kContext, "download-started", D::Engine, D::Engine, D::Engine, D::Engine, D::Engine,
     "the file goes to the user's downloads folder under a name of its own; nothing is shown or asked"},
    {kContext, "initialize-web-extensions", D::Window, D::Window, D::Window, D::Window, D::Window,
     "web_engine: the bridge extension's directory"},
    {kContext, "initialize-notification-permissions", D::Engine, D::Engine, D::Engine, D::Engine, D::Engine,
     "no site is given notifications"},
    {kContext, "automation-started", D::Engine, D::Engine, D::Engine, D::Engine, D::Engine,
     "automation is never allowed, so it never starts"},
    {kContext, "user-message-received", D::Engine, D::Engine, D::Engine, D::Engine, D::Engine,
     "the bridge talks to each view, never to the context"},
};

// A view not yet placed in a window is its own toplevel, fails the window check and counts as not
// in use; so does a hidden or inactive window.
bool in_use(WebKitWebView* view) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return GTK_IS_WINDOW(toplevel) && gtk_widget_get_mapped(toplevel) && gtk_window_is_active(GTK_WINDOW(toplevel));
}

// Returning TRUE marks the signal handled, so the engine's own handling does not run; the refusals
// below also cancel or deny the request so the page gets its answer at once.
gboolean refuse_print(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

gboolean refuse_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
}

gboolean refuse_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

// Checked at the moment of the request: a game asking for pointer lock while its window is in the
// background is denied, and a camera or location request is denied whatever the window's state.
gboolean refuse_all_but_pointer_lock(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request) && in_use(view))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

gboolean refuse_authentication(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
    webkit_authentication_request_cancel(request);
    return TRUE;
}

gboolean refuse_notification(WebKitWebView*, WebKitNotification* notification, gpointer) {
    webkit_notification_close(notification);
    return TRUE;
}

gboolean refuse_color_chooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer) {
    webkit_color_chooser_request_cancel(request);
    return TRUE;
}

// A page whose web process ended may load again this many times within the span; one that
// ends oftener would only loop, and its window closes instead.
constexpr std::size_t kReloadsPerSpan = 3;
constexpr std::chrono::seconds kReloadSpan{60};

// Key of the per-view Ends record; the view owns it through the destroy notify set in connect_row.
constexpr const char* kEnds = "engine-signals-ends";

// Times of the recently granted reloads, oldest first.
struct Ends {
    std::deque<std::chrono::steady_clock::time_point> times;
    // Ends at 0 s, 10 s and 20 s are all granted; one at 30 s finds three times within sixty
    // seconds and is refused. One at 75 s drops 0 s and 10 s as older than sixty seconds, finds
    // one left and is granted. A refused end is not recorded.
    bool may_reload() {
        const auto now = std::chrono::steady_clock::now();
        while (!times.empty() && now - times.front() > kReloadSpan) times.pop_front();
        // Three recent reloads already: the caller closes the window instead.
        if (times.size() >= kReloadsPerSpan) return false;
        times.push_back(now);
        return true;
    }
};

// Later, from the loop: the view's window may be ended while the engine is still telling
// of the termination.
void close_later(WebKitWebView* view) {
    // A view outside any window has nothing to close.
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (!GTK_IS_WINDOW(toplevel)) return;
    // The idle source holds its own reference to the window, dropped by g_object_unref when the
    // source is removed, so the callback never sees a freed object.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* window = static_cast<GtkWidget*>(data);
            // A window already being torn down needs nothing more.
            if (gtk_widget_in_destruction(window)) return G_SOURCE_REMOVE;
            // A window never realized is destroyed outright rather than asked to close.
            if (gtk_widget_get_realized(window))
                gtk_window_close(GTK_WINDOW(window));  // like the user's close: a close request first
            else
                gtk_widget_destroy(window);
            return G_SOURCE_REMOVE;
        },
        g_object_ref(toplevel), g_object_unref);
}

// The row's decision arrives as the handler's data; Close, or a Reload whose limit is spent or
// whose view has no Ends record, leads to closing the window.
void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    // The program asked for it itself, and decides what follows.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    if (static_cast<SignalDecision>(GPOINTER_TO_INT(data)) == D::Reload) {
        auto* ends = static_cast<Ends*>(g_object_get_data(G_OBJECT(view), kEnds));
        if (ends && ends->may_reload()) {
            webkit_web_view_reload(view);
            return;
        }
    }
    close_later(view);
}

struct Refusal {
    const char* signal;
    GCallback refuse;
};

// Every signal with a Refuse cell in the table needs an entry here, found by name in connect_row.
const Refusal kRefusals[] = {
    {"print", G_CALLBACK(refuse_print)},
    {"run-file-chooser", G_CALLBACK(refuse_file_chooser)},
    {"permission-request", G_CALLBACK(refuse_permission)},
    {"authenticate", G_CALLBACK(refuse_authentication)},
    {"show-notification", G_CALLBACK(refuse_notification)},
    {"run-color-chooser", G_CALLBACK(refuse_color_chooser)},
};

// Ends the program at connect time, so a table cell without a handler cannot quietly leave its
// signal to the engine.
[[noreturn]] void unconnectable(const SignalRow& row) {
    g_printerr("engine signals: the decision for %s has no handler\n", row.signal);
    std::abort();
}

// Engine and Window cells connect nothing here.
void connect_row(WebKitWebView* view, const SignalRow& row, ViewKind kind) {
    const SignalDecision decision = decision_for(row, kind);
    switch (decision) {
        case D::Engine:
        case D::Window:
            return;
        case D::Refuse:
            // A linear search by signal name over the six refusals.
            for (const Refusal& refusal : kRefusals)
                if (g_strcmp0(refusal.signal, row.signal) == 0) {
                    g_signal_connect(view, row.signal, refusal.refuse, nullptr);
                    return;
                }
            // No refusal for this signal: unconnectable does not return, so control never falls
            // into the next case.
            unconnectable(row);
        case D::PointerLockOnly:
            // The pointer-lock filter fits permission requests only.
            if (g_strcmp0(row.signal, "permission-request") != 0) unconnectable(row);
            g_signal_connect(view, row.signal, G_CALLBACK(refuse_all_but_pointer_lock), nullptr);
            return;
        case D::Reload:
        case D::Close:
            if (g_strcmp0(row.signal, "web-process-terminated") != 0) unconnectable(row);
            // A fresh record for each view, deleted along with the view's data; both Reload and
            // Close set one.
            g_object_set_data_full(G_OBJECT(view), kEnds, new Ends,
                                   [](gpointer ends) { delete static_cast<Ends*>(ends); });
            // The decision rides in the data pointer as an int and is read back by on_terminated.
            g_signal_connect(view, row.signal, G_CALLBACK(on_terminated), GINT_TO_POINTER(static_cast<int>(decision)));
            return;
    }
}

}  // namespace

// The span covers every row, the context rows included.
std::span<const SignalRow> engine_signal_table() { return kTable; }

SignalDecision decision_for(const SignalRow& row, ViewKind kind) {
    switch (kind) {
        case ViewKind::OwnPage: return row.own_page;
        case ViewKind::OwnOverlay: return row.own_overlay;
        case ViewKind::OutsideApp: return row.outside_app;
        case ViewKind::Popup: return row.popup;
        case ViewKind::SignIn: return row.sign_in;
    }
    // Reached only with a value outside the enum; such a kind is refused.
    return D::Refuse;
}

// A spec without a role takes OwnPage for App content and OutsideApp for anything else; Popup
// never comes from here.
ViewKind view_kind_of(const WindowSpec& spec) {
    const WindowRole role = spec.role.value_or(
        spec.content.kind == WindowContent::Kind::App ? WindowRole::OwnPage : WindowRole::OutsideApp);
    switch (role) {
        case WindowRole::OwnPage: return ViewKind::OwnPage;
        case WindowRole::OwnOverlay: return ViewKind::OwnOverlay;
        case WindowRole::OutsideApp: return ViewKind::OutsideApp;
        case WindowRole::SignIn: return ViewKind::SignIn;
    }
    // Reached only for a role value outside the enum.
    return ViewKind::OutsideApp;
}

void connect_engine_signals(WebKitWebView* view, ViewKind kind) {
    // WebKitWebContext rows are skipped: nothing is connected per view for them.
    for (const SignalRow& row : kTable)
        if (g_strcmp0(row.type, kView) == 0) connect_row(view, row, kind);
}

}  // namespace shell::gtk
