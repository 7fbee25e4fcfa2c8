#include "popup.h"

#include <string>
#include <vector>

#include "app_page_guard.h"
#include "bridge_protocol.h"
#include "engine_signals.h"
#include "key_fix.h"
#include "unseen_dialogs.h"
#include "web_engine.h"
#include "window_features.h"

namespace shell::gtk {

namespace {

// A request never shown within this time counts as refused.
constexpr guint kReadyTimeoutSeconds = 10;

struct PendingWindow {
    WebKitWebView* view = nullptr;  // our reference until it is decided
    NewWindowRequest asked;         // what the handler allowed when the engine asked
    NewWindowHandler decide;
    std::weak_ptr<PopupFamily> family;
    std::vector<WebKitPolicyDecision*> held;  // navigations waiting for the answer
    guint timeout = 0;
    bool decided = false;
    bool marking = false;  // allowed, waiting for the page to take its pop-up mark
    bool closed = false;   // closed while marking
    bool by_user = false;  // the user's press opened it
    // The engine fills a dimension the page did not give with its opener's; these are the
    // sizes it may have taken, from the opener's window and from its web view.
    GdkRectangle opener_window{};
    GdkRectangle opener_view{};
};

// The engine does not say which features the page gave, so a dimension equal to the
// opener's own counts as not given (a page asking for exactly its own size is taken for
// one that gave none).
bool size_was_given(const PendingWindow& pending, const GdkRectangle& geometry) {
    auto given = [](int length, int window_length, int view_length) {
        return length > 0 && length != window_length && length != view_length;
    };
    return given(geometry.width, pending.opener_window.width, pending.opener_view.width) &&
           given(geometry.height, pending.opener_window.height, pending.opener_view.height);
}

void finish(PendingWindow* pending, bool allow);

// A shown pop-up goes on refusing them, wherever its page is sent later.
gboolean guard_popup_navigation(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer) {
    return refuse_app_page(decision, type);
}

gboolean hold_navigation(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                         gpointer data) {
    auto* pending = static_cast<PendingWindow*>(data);
    if (refuse_app_page(decision, type)) return TRUE;
    if (pending->decided || type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    pending->held.push_back(WEBKIT_POLICY_DECISION(g_object_ref(decision)));
    return TRUE;
}

void on_ready_to_show(WebKitWebView* view, gpointer data) {
    auto* pending = static_cast<PendingWindow*>(data);
    if (pending->decided || pending->marking) return;
    NewWindowRequest request = pending->asked;
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
    request.size.reset();
    if (size_was_given(*pending, geometry))
        request.size = LogicalSize{static_cast<double>(geometry.width), static_cast<double>(geometry.height)};
    request.position.reset();
    if (geometry.x != 0 || geometry.y != 0) request.position = PhysicalPosition{geometry.x, geometry.y};
    // The handler allowed what the page's features text said. When the engine took no size
    // from it after all, the request is another one, and the handler is asked again.
    const bool allow = !pending->asked.size || request.size ||
                       (pending->decide && pending->decide(request) == NewWindowAnswer::Allow);
    if (!allow) return finish(pending, false);
    // The first page may load only once the pop-up knows it is one.
    pending->marking = true;
    if (pending->timeout) g_source_remove(pending->timeout);
    pending->timeout = 0;
    webkit_web_view_send_message_to_page(
        view, webkit_user_message_new(gtk_bridge::kPopupMessage, nullptr), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* pending = static_cast<PendingWindow*>(data);
            WebKitUserMessage* reply =
                webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            g_clear_object(&reply);
            pending->marking = false;
            finish(pending, !pending->closed);
        },
        pending);
}

// Ends a request before it shows; one waiting for its page's mark ends when the mark is in.
void end_early(PendingWindow* pending) {
    if (pending->marking) {
        pending->closed = true;
        return;
    }
    finish(pending, false);
}

void on_closed_early(WebKitWebView*, gpointer data) { end_early(static_cast<PendingWindow*>(data)); }

gboolean on_timeout(gpointer data) {
    auto* pending = static_cast<PendingWindow*>(data);
    pending->timeout = 0;
    finish(pending, false);
    return G_SOURCE_REMOVE;
}

void follow_title(WebKitWebView* view, GParamSpec*, gpointer window) {
    const char* title = webkit_web_view_get_title(view);
    gtk_window_set_title(GTK_WINDOW(window), title ? title : "");
}

void close_popup(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

GtkWidget* on_nested_create(WebKitWebView* opener, WebKitNavigationAction* action, gpointer family);

void show_popup(WebKitWebView* view, PopupFamily& family, bool by_user) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Only the user's own press may move the keyboard away from the window in use: a page
    // could otherwise flick the focus at will.
    if (!by_user) gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
    gtk_window_set_default_size(GTK_WINDOW(window), geometry.width > 0 ? geometry.width : 800,
                                geometry.height > 0 ? geometry.height : 600);
    if (geometry.x != 0 || geometry.y != 0) gtk_window_move(GTK_WINDOW(window), geometry.x, geometry.y);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect_object(view, "notify::title", G_CALLBACK(follow_title), window, static_cast<GConnectFlags>(0));
    g_signal_connect_object(view, "close", G_CALLBACK(close_popup), window, static_cast<GConnectFlags>(0));
    g_signal_connect(view, "decide-policy", G_CALLBACK(guard_popup_navigation), nullptr);
    g_signal_connect_data(
        view, "create", G_CALLBACK(on_nested_create), new std::weak_ptr<PopupFamily>(family.weak_from_this()),
        [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<PopupFamily>*>(data); },
        static_cast<GConnectFlags>(0));
    family.set_close(view, [window] { gtk_widget_destroy(window); });
    follow_title(view, nullptr, window);
    gtk_widget_show_all(window);
}

void finish(PendingWindow* pending, bool allow) {
    if (pending->decided || pending->marking) return;
    pending->decided = true;
    if (pending->timeout) g_source_remove(pending->timeout);
    g_signal_handlers_disconnect_by_data(pending->view, pending);
    for (WebKitPolicyDecision* decision : pending->held) {
        if (allow)
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        g_object_unref(decision);
    }
    const auto family = pending->family.lock();
    if (allow && family) {
        show_popup(pending->view, *family, pending->by_user);
    } else {
        gtk_widget_destroy(GTK_WIDGET(pending->view));
    }
    g_object_unref(pending->view);
    delete pending;
}

WebKitWebView* new_popup_view(WebKitWebView* opener, const std::shared_ptr<PopupFamily>& family) {
    WebKitSettings* settings = family->engine().new_settings(true, std::nullopt);
    // A content manager of its own: none of the host window's scripts reach the pop-up.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "settings",
                                              settings, "user-content-manager", content, nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    g_object_ref_sink(view);
    mend_shift_tab(GTK_WIDGET(view));
    answer_dialogs_out_of_use(view, family);
    connect_engine_signals(view, ViewKind::Popup);
    return view;
}

std::string requested_url(WebKitNavigationAction* action) {
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

GtkWidget* on_nested_create(WebKitWebView* opener, WebKitNavigationAction* action, gpointer data) {
    const auto family = static_cast<std::weak_ptr<PopupFamily>*>(data)->lock();
    if (!family) return nullptr;
    // A pop-up's own pop-ups open as the engine opens them, within its host window's bound;
    // no press of the user counts in a pop-up.
    return begin_new_window(opener, action, std::nullopt, false,
                            [](const NewWindowRequest&) { return NewWindowAnswer::Allow; }, family);
}

}  // namespace

bool popup_may_show(const std::string& url) {
    if (url.empty() || url == "about:blank") return true;
    const char* scheme = g_uri_peek_scheme(url.c_str());
    return g_strcmp0(scheme, "http") == 0 || g_strcmp0(scheme, "https") == 0 || g_strcmp0(scheme, "blob") == 0;
}

GtkWidget* begin_new_window(WebKitWebView* opener, WebKitNavigationAction* action,
                            const std::optional<OpenCall>& open, bool user_gesture, NewWindowHandler decide,
                            const std::shared_ptr<PopupFamily>& family) {
    if (!decide) return nullptr;
    NewWindowRequest request;
    request.url = requested_url(action);
    request.user_gesture = user_gesture;
    if (open) {
        auto requested = read_window_features(open->features);
        request.size = requested.size;
        request.position = requested.position;
    }
    // Decided now, so that a refused window.open gets nothing rather than a window that closes.
    if (decide(request) != NewWindowAnswer::Allow) return nullptr;
    if (!family || !popup_may_show(request.url) || !family->has_room(user_gesture)) return nullptr;
    auto* pending = new PendingWindow;
    pending->view = new_popup_view(opener, family);
    pending->asked = std::move(request);
    pending->decide = std::move(decide);
    pending->family = family;
    pending->by_user = user_gesture;
    family->add(pending->view, [pending] { end_early(pending); });
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(opener));
    if (GTK_IS_WINDOW(toplevel))
        gtk_window_get_size(GTK_WINDOW(toplevel), &pending->opener_window.width, &pending->opener_window.height);
    gtk_widget_get_allocation(GTK_WIDGET(opener), &pending->opener_view);
    g_signal_connect(pending->view, "decide-policy", G_CALLBACK(hold_navigation), pending);
    g_signal_connect(pending->view, "ready-to-show", G_CALLBACK(on_ready_to_show), pending);
    g_signal_connect(pending->view, "close", G_CALLBACK(on_closed_early), pending);
    pending->timeout = g_timeout_add_seconds(kReadyTimeoutSeconds, on_timeout, pending);
    return GTK_WIDGET(pending->view);
}

}  // namespace shell::gtk
