/*
 * HostWindow puts a WebKit view in a top-level GTK window and applies the spec's look and
 * behaviour to both. It relays window, focus, load, navigation and page-bridge events to the
 * environment's sink and the spec's handlers. build runs the setup in a fixed order: view, window,
 * signals, showing, then the first load. Positions and sizes cross the interface in physical
 * pixels and are converted with the monitor scale. Moves and resizes made while unmapped are
 * replayed on the next map. Bridge calls are queued under the window's turn id and answered
 * through PendingReply.
 */
#include "host_window.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "app_page_guard.h"
#include "app_scheme.h"
#include "bridge_protocol.h"
#include "bridge_scripts.h"
#include "engine_signals.h"
#include "gtk_convert.h"
#include "key_fix.h"
#include "popup.h"
#include "script_gate.h"
#include "unseen_dialogs.h"
#include "web_engine.h"

namespace shell::gtk {

namespace {

namespace proto = gtk_bridge;

// Each script is first wrapped by gate_for_popups, then injected at document start into all frames
// or only the top one. The manager takes its own reference, so ours is dropped after adding.
void add_script(WebKitUserContentManager* content, const std::string& source, ScriptFrames frames) {
    const std::string gated = gate_for_popups(source);
    WebKitUserScript* script = webkit_user_script_new(
        gated.c_str(),
        frames == ScriptFrames::AllFrames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES
                                          : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

// Calls the bridge source as a function with an options object. With shell_global true the result
// is "(<source>)({\"shellGlobal\": true});".
std::string bridge_script(bool shell_global) {
    return "(" + std::string(kBridgeIpcScript) + ")({\"shellGlobal\": " + (shell_global ? "true" : "false") +
           "});";
}

// Rounds to the nearest integer and never returns less than 1: 0.4 rounds to 0 and is raised to 1,
// while 799.6 gives 800.
int logical_length(double length) { return std::max(1, static_cast<int>(std::lround(length))); }


// The reply channel of one bridge call. The engine's message is released on the UI thread;
// dropping it unanswered tells the page that the host did not handle the call.
class PendingReply {
public:
    // Takes its own reference on the message, so it outlives the signal handler that delivered it.
    PendingReply(WebKitUserMessage* message, const WindowEnvironment& env)
        : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))), post_(env.post), is_ui_(env.is_ui_thread) {}

    // Only a message that was never answered is still held here. Its reference is dropped directly
    // on the UI thread, or the drop is posted there from any other thread.
    ~PendingReply() {
        WebKitUserMessage* message = take();
        if (!message) return;
        if (is_ui_ && is_ui_()) {
            g_object_unref(message);
        } else if (!post_ || !post_([message] { g_object_unref(message); })) {
            // the loop has ended: the process is on its way out, leave the message be
        }
    }

    // Because take() empties the slot, only the first send replies; a later send, or the
    // destructor, finds nothing to do.
    void send(const std::string& reply_json) {
        WebKitUserMessage* message = take();
        if (!message) return;
        std::string text = reply_json;
        // The reply travels as a GVariant string, which must be valid UTF-8, so invalid text is
        // replaced by a fixed error reply.
        if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
            text = R"({"ok":false,"error":"the host's answer is not valid text"})";
        // The lambda owns the message reference: it replies, then releases it, either here on the
        // UI thread or wherever the post runs it.
        auto deliver = [message, text = std::move(text)] {
            webkit_user_message_send_reply(
                message, webkit_user_message_new(proto::kReplyMessage, g_variant_new_string(text.c_str())));
            g_object_unref(message);
        };
        if (is_ui_ && is_ui_()) {
            deliver();
        } else if (!post_ || !post_(deliver)) {
            // the loop has ended; nobody is left to answer
        }
    }

private:
    // The atomic exchange gives the message to exactly one caller, even when send and destruction
    // happen on different threads; every later call gets null.
    WebKitUserMessage* take() { return message_.exchange(nullptr); }

    std::atomic<WebKitUserMessage*> message_;
    std::function<bool(std::function<void()>)> post_;
    std::function<bool()> is_ui_;
};

}  // namespace

// The spec's handlers and flags are copied, so the window does not depend on the spec after
// construction. turn_id_ names this window's queue for bridge calls.
HostWindow::HostWindow(const WindowSpec& spec, const WindowEnvironment& env)
    : label_(spec.label),
      env_(env),
      turn_id_(env.turns->new_window()),
      on_new_window_(spec.on_new_window),
      on_navigation_(spec.on_navigation),
      on_page_load_(spec.on_page_load),
      outside_content_(spec.content.kind == WindowContent::Kind::External),
      minimizable_(spec.minimizable),
      maximizable_(spec.maximizable),
      closable_(spec.closable),
      resizable_(spec.resizable),
      decorated_(spec.decorated),
      always_on_top_(spec.always_on_top),
      skip_taskbar_(spec.skip_taskbar) {}

HostWindow::~HostWindow() {
    // Calls still waiting go unanswered: their page is going with the window.
    env_.turns->forget(turn_id_);
    if (popups_) popups_->close_all();
    if (window_) {
        // Handlers are disconnected before destroying, so on_destroy does not run and call the
        // owner's destroyed callback for an object that is already being deleted.
        g_signal_handlers_disconnect_by_data(window_, this);
        if (view_) g_signal_handlers_disconnect_by_data(view_, this);
        gtk_widget_destroy(window_);
    }
    // background_ is null unless the spec set a window background; g_clear_object accepts that.
    g_clear_object(&background_);
}

std::expected<std::unique_ptr<HostWindow>, std::string> HostWindow::build(const WindowSpec& spec,
                                                                           const WindowEnvironment& env) {
    if (!env.engine || !env.turns) return std::unexpected(std::string("the web engine is not ready"));
    // This is the same size check pixbuf_from_icon makes. Done here, a bad icon fails the build
    // with a message instead of being silently dropped. A 16x16 icon needs exactly 1024 bytes.
    if (spec.icon && (spec.icon->width <= 0 || spec.icon->height <= 0 ||
                      spec.icon->rgba.size() != static_cast<std::size_t>(spec.icon->width) *
                                                    static_cast<std::size_t>(spec.icon->height) * 4))
        return std::unexpected(std::string("the window icon's pixels do not match its size"));
    std::unique_ptr<HostWindow> window(new HostWindow(spec, env));
    window->popups_ = PopupFamily::create(*env.engine);
    // The order matters: build_window adds view_ to the window, and set_window needs window_, so
    // the view comes first. connect_signals needs both.
    window->build_view(spec);
    window->build_window(spec);
    window->popups_->set_window(window->window_);
    window->connect_signals();

    // App content is loaded through app_url of its location, and other content by its location as
    // given. url() falls back to this value until the view reports a URI.
    window->initial_url_ =
        spec.content.kind == WindowContent::Kind::App ? app_url(spec.content.location) : spec.content.location;
    // Shown before the load starts: starting it launches the web process, which would hold
    // back the window's first map.
    if (spec.visible) {
        // A visible but unfocused window is mapped without taking focus. A focused one is
        // presented after showing.
        if (!spec.focused) gtk_window_set_focus_on_map(GTK_WINDOW(window->window_), FALSE);
        gtk_widget_show_all(window->window_);
        if (spec.focused) window->focus();
    }
    webkit_web_view_load_uri(window->view_, window->initial_url_.c_str());
    window->theme_.hold(spec.theme);
    return window;
}

void HostWindow::build_view(const WindowSpec& spec) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The two bridge scripts are added before the spec's init scripts and go into every frame.
    add_script(content, bridge_script(env_.shell_global), ScriptFrames::AllFrames);
    add_script(content, std::string(kBridgeUrlOpenerScript), ScriptFrames::AllFrames);
    for (const InitScript& script : spec.init_scripts) add_script(content, script.source, script.frames);

    WebKitSettings* settings = env_.engine->new_settings(spec.devtools, spec.user_agent);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", env_.engine->context(),
                                         "user-content-manager", content, "settings", settings, nullptr));
    // The view was given the settings and content manager as construct properties and holds them,
    // so the local references are released.
    g_object_unref(settings);
    g_object_unref(content);

    // An explicit webview background wins over transparency; transparency alone gives a fully
    // clear background.
    if (spec.webview_background) {
        GdkRGBA colour = to_gdk_rgba(*spec.webview_background);
        webkit_web_view_set_background_color(view_, &colour);
    } else if (spec.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view_, &clear);
    }
    // The minimum inner size becomes the view's size request, with each side rounded and at least
    // 1.
    if (spec.min_inner_size)
        gtk_widget_set_size_request(GTK_WIDGET(view_), logical_length(spec.min_inner_size->width),
                                    logical_length(spec.min_inner_size->height));
    // Only views without external content are served app pages. Views with external content
    // instead refuse them in on_decide_policy.
    if (!outside_content_) serve_app_pages_to(view_);
    mend_shift_tab(GTK_WIDGET(view_));
    answer_unseen_dialogs(view_);
    connect_engine_signals(view_, view_kind_of(spec));
    gtk_widget_show(GTK_WIDGET(view_));
}

void HostWindow::build_window(const WindowSpec& spec) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, spec.title.c_str());

    // The RGBA visual is used only if the screen offers one. App-paintable keeps GTK from painting
    // the window's own opaque background.
    if (spec.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(window_);
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, visual);
        gtk_widget_set_app_paintable(window_, TRUE);
    }
    if (spec.window_background) {
        background_ = gtk_css_provider_new();
        const std::string css = background_css(*spec.window_background);
        gtk_css_provider_load_from_data(background_, css.c_str(), -1, nullptr);
        // Application priority lets this background override the theme's.
        gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(background_),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gtk_window_set_decorated(window, spec.decorated);
    // A window GTK calls fixed-size never shrinks below its default or its largest content
    // request, so the program could not make it smaller. It stays resizable for GTK; the
    // user is kept from resizing it by equal size limits and no resize function.
    gtk_window_set_resizable(window, TRUE);
    gtk_window_set_deletable(window, spec.closable);
    gtk_window_set_keep_above(window, spec.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
    // One flag hides the window from both the taskbar and the pager.
    gtk_window_set_skip_pager_hint(window, spec.skip_taskbar);
    if (spec.icon) {
        if (GdkPixbuf* icon = pixbuf_from_icon(*spec.icon)) {
            gtk_window_set_icon(window, icon);
            g_object_unref(icon);
        }
    }

    // An outer size is physical and is converted with the scale at the spec position, or at (0, 0)
    // without one. For example, 1600x1200 at scale 2 gives a default size of 800x600. An inner
    // size is already logical and is only rounded.
    int width = 0, height = 0;
    if (spec.outer_size) {
        const int scale = spec.position ? scale_factor_at(spec.position->x, spec.position->y)
                                        : scale_factor_at(0, 0);
        width = std::max(1, to_logical(spec.outer_size->width, scale));
        height = std::max(1, to_logical(spec.outer_size->height, scale));
    } else {
        width = logical_length(spec.inner_size.width);
        height = logical_length(spec.inner_size.height);
    }
    gtk_window_set_default_size(window, width, height);
    // A window that is not resizable is pinned by equal minimum and maximum limits at its default
    // size.
    if (!spec.resizable) hold_size(width, height);
    if (spec.position) {
        const int scale = scale_factor_at(spec.position->x, spec.position->y);
        // The physical position is converted with the scale of the monitor at that point: (3000,
        // 200) at scale 2 moves to (1500, 100).
        gtk_window_move(window, to_logical(spec.position->x, scale), to_logical(spec.position->y, scale));
    } else if (spec.centered) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    if (spec.maximized) gtk_window_maximize(window);
    if (spec.fullscreen) {
        // fullscreen_ is set at once, so is_fullscreen reports true before the window manager's
        // state event arrives.
        fullscreen_ = true;
        gtk_window_fullscreen(window);
    }

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
}

void HostWindow::connect_signals() {
    // Every handler gets this as its data, which lets the destructor and on_destroy remove them
    // all with disconnect_by_data.
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this);
    g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);
    // Input on the view is recorded in presses_, which on_create and take_user_press draw on to
    // tell user-started opens from scripted ones.
    for (const char* input : {"button-press-event", "key-press-event", "key-release-event", "touch-event",
                              "focus-in-event", "focus-out-event"})
        g_signal_connect(view_, input, G_CALLBACK(on_user_input), this);
}

// --- operations -------------------------------------------------------------------------

void HostWindow::show() { gtk_widget_show(window_); }

void HostWindow::hide() { gtk_widget_hide(window_); }

void HostWindow::focus() {
    guint32 time = GDK_CURRENT_TIME;
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    // Window managers refuse focus requests that look older than the user's last input.
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) time = gdk_x11_get_server_time(gdk_window);
    gtk_window_present_with_time(GTK_WINDOW(window_), time);
}

void HostWindow::unminimize() { gtk_window_deiconify(GTK_WINDOW(window_)); }

void HostWindow::close() {
    // Like the user's close button: a close request, then the window is destroyed.
    // Never at once, so no caller finds its window gone under its feet.
    GtkWidget* window = GTK_WIDGET(g_object_ref(window_));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* widget = static_cast<GtkWidget*>(data);
            // A window already being destroyed is left alone.
            if (!gtk_widget_in_destruction(widget)) {
                if (gtk_widget_get_realized(widget)) {
                    gtk_window_close(GTK_WINDOW(widget));
                } else {
                    gboolean handled = FALSE;
                    GdkEvent* event = gdk_event_new(GDK_DELETE);
                    g_signal_emit_by_name(widget, "delete-event", event, &handled);
                    gdk_event_free(event);
                    if (!handled && !gtk_widget_in_destruction(widget)) gtk_widget_destroy(widget);
                }
            }
            return G_SOURCE_REMOVE;
        },
        window, g_object_unref);
}

void HostWindow::set_fullscreen(bool on) {
    // The flag is recorded at once; on_window_state later confirms or corrects it from the window
    // manager's report.
    fullscreen_ = on;
    if (on)
        gtk_window_fullscreen(GTK_WINDOW(window_));
    else
        gtk_window_unfullscreen(GTK_WINDOW(window_));
}

void HostWindow::maximize() { gtk_window_maximize(GTK_WINDOW(window_)); }

void HostWindow::set_always_on_top(bool on) {
    // Remembered, so on_map can ask again after the window is shown anew.
    always_on_top_ = on;
    gtk_window_set_keep_above(GTK_WINDOW(window_), on);
}

void HostWindow::set_outer_position(PhysicalPosition position) {
    const int scale = scale_factor_of(window_);
    const int x = to_logical(position.x, scale), y = to_logical(position.y, scale);
    // A move made before mapping is also stored, and on_map applies it once more when the window
    // appears.
    if (!gtk_widget_get_mapped(window_)) unmapped_position_ = std::pair{x, y};
    gtk_window_move(GTK_WINDOW(window_), x, y);
}

// Decoration size is the frame extents minus the window's own size, clamped at zero. A frame of
// 820x637 around an 800x600 window gives (20, 37). It is (0, 0) when undecorated, unmapped or
// without a GdkWindow.
std::pair<int, int> HostWindow::frame_margins() const {
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    if (!gdk_window || !decorated_ || !gtk_widget_get_mapped(window_)) return {0, 0};
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    return {std::max(0, frame.width - width), std::max(0, frame.height - height)};
}

// Equal minimum and maximum limits keep the user from resizing while the program can still resize
// by setting new limits.
void HostWindow::hold_size(int width, int height) {
    GdkGeometry limits{};
    limits.min_width = limits.max_width = width;
    limits.min_height = limits.max_height = height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

// The physical outer size is converted to logical and the decorations are taken off to get the
// client size. 1640x1274 at scale 2 with margins (20, 37) gives 800x600.
void HostWindow::set_outer_size(PhysicalSize size) {
    const int scale = scale_factor_of(window_);
    const auto [extra_width, extra_height] = frame_margins();
    const int width = std::max(1, to_logical(size.width, scale) - extra_width);
    const int height = std::max(1, to_logical(size.height, scale) - extra_height);
    // The fixed limits are moved first; otherwise the old equal limits would clamp the resize back
    // to the previous size.
    if (!resizable_) hold_size(width, height);
    if (!gtk_widget_get_mapped(window_)) unmapped_size_ = std::pair{width, height};
    // A resize made before mapping is stored as well and applied again in on_map.
    gtk_window_resize(GTK_WINDOW(window_), width, height);
}

void HostWindow::navigate(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

void HostWindow::eval(const std::string& script) {
    // The script runs with no callback, so its result and any error are discarded.
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

bool HostWindow::is_visible() const { return gtk_widget_get_visible(window_); }

bool HostWindow::is_focused() const { return gtk_window_is_active(GTK_WINDOW(window_)); }

bool HostWindow::is_fullscreen() const { return fullscreen_; }

bool HostWindow::is_minimized() const { return minimized_; }

// A press counts only while the window is focused, and taking it consumes it, so one press answers
// at most one request.
bool HostWindow::take_user_press() { return is_focused() && presses_.take(); }

// A mapped window reports its frame's origin, decorations included. Otherwise GTK's own position
// is used. Both are scaled back to physical pixels.
PhysicalPosition HostWindow::outer_position() const {
    const int scale = scale_factor_of(window_);
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    if (gdk_window && gtk_widget_get_mapped(window_)) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk_window, &frame);
        return {to_physical(frame.x, scale), to_physical(frame.y, scale)};
    }
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    return {to_physical(x, scale), to_physical(y, scale)};
}

// A mapped window's size includes its decorations, matching set_outer_size; before mapping only
// the client size is known.
PhysicalSize HostWindow::outer_size() const {
    const int scale = scale_factor_of(window_);
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    if (gdk_window && gtk_widget_get_mapped(window_)) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk_window, &frame);
        return {to_physical(frame.width, scale), to_physical(frame.height, scale)};
    }
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    return {to_physical(width, scale), to_physical(height, scale)};
}

std::string HostWindow::url() const {
    const char* uri = webkit_web_view_get_uri(view_);
    // Until the view reports a URI, or while it reports an empty one, the URL asked for at build
    // time stands in.
    return uri && *uri ? std::string(uri) : initial_url_;
}

// --- signals ----------------------------------------------------------------------------

void HostWindow::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<HostWindow*>(data);
    // destroying_ makes a second destroy signal a no-op.
    if (self->destroying_) return;
    self->destroying_ = true;
    // Handlers are disconnected and the pointers are nulled, so the destructor skips
    // gtk_widget_destroy when the owner deletes this window in the callback below.
    g_signal_handlers_disconnect_by_data(self->window_, self);
    g_signal_handlers_disconnect_by_data(self->view_, self);
    self->window_ = nullptr;
    self->view_ = nullptr;
    // The label and callback are copied to locals because destroyed may delete this; no member is
    // touched after the call.
    const std::string label = self->label_;
    const auto destroyed = self->env_.destroyed;
    if (destroyed) destroyed(label);  // the owner drops this window here
}

// The owner is told of the close request; returning FALSE lets GTK go on to destroy the window.
gboolean HostWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<HostWindow*>(data);
    const std::string label = self->label_;
    if (BackendSink* sink = self->env_.sink) sink->on_window_event(label, {WindowEvent::Kind::CloseRequested});
    return FALSE;  // a close request closes the window
}

void HostWindow::report_focus(bool focused) {
    // Window and view focus events both arrive here, so only real changes reach the sink.
    if (focused_ == focused) return;
    focused_ = focused;
    const std::string label = label_;
    if (BackendSink* sink = env_.sink) sink->on_window_event(label, {WindowEvent::Kind::Focused, focused});
}

gboolean HostWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<HostWindow*>(data)->report_focus(true);
    return FALSE;
}

gboolean HostWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<HostWindow*>(data)->report_focus(false);
    return FALSE;
}

gboolean HostWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<HostWindow*>(data);
    // Only the bits the window manager says changed are updated, keeping the other flag as it was.
    if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
        self->fullscreen_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
        self->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
}

void HostWindow::on_realize(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<HostWindow*>(data);
    // With every action allowed, the window manager's defaults are kept. Otherwise moving is
    // always allowed, plus each allowed action: a non-resizable window gets MOVE, MINIMIZE,
    // MAXIMIZE and CLOSE.
    if (self->resizable_ && self->minimizable_ && self->maximizable_ && self->closable_) return;
    int functions = GDK_FUNC_MOVE;
    if (self->resizable_) functions |= GDK_FUNC_RESIZE;
    if (self->minimizable_) functions |= GDK_FUNC_MINIMIZE;
    if (self->maximizable_) functions |= GDK_FUNC_MAXIMIZE;
    if (self->closable_) functions |= GDK_FUNC_CLOSE;
    gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

gboolean HostWindow::on_map(GtkWidget* widget, GdkEvent*, gpointer data) {
    // A hidden window loses its window-manager states; each showing asks for them again.
    auto* self = static_cast<HostWindow*>(data);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    if (!gdk_window) return FALSE;
    if (self->always_on_top_) gdk_window_set_keep_above(gdk_window, TRUE);
    if (self->skip_taskbar_) {
        gdk_window_set_skip_taskbar_hint(gdk_window, TRUE);
        gdk_window_set_skip_pager_hint(gdk_window, TRUE);
    }
    // Each stored size and position is applied once, then cleared, so later maps do not reapply
    // stale values.
    if (self->unmapped_size_) gtk_window_resize(GTK_WINDOW(widget), self->unmapped_size_->first, self->unmapped_size_->second);
    if (self->unmapped_position_)
        gtk_window_move(GTK_WINDOW(widget), self->unmapped_position_->first, self->unmapped_position_->second);
    self->unmapped_size_.reset();
    self->unmapped_position_.reset();
    return FALSE;
}

gboolean HostWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<HostWindow*>(data);
    // Windows with external content have app pages refused before any other check.
    if (self->outside_content_ && refuse_app_page(decision, type)) return TRUE;
    // Only navigation actions go to the handler, and only when one is set; FALSE leaves the
    // decision to WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !self->on_navigation_) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // A copy of the handler is called, so it stays alive even if the call changes the window. A
    // null URI is passed as an empty string. The handler's true allows the navigation, and false
    // ignores it.
    const NavigationHandler handler = self->on_navigation_;
    if (handler(uri ? uri : "")) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void HostWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    // Only the start and the finish of a load are reported; committed and redirected steps are
    // skipped.
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
    auto* self = static_cast<HostWindow*>(data);
    const PageLoadStage stage = event == WEBKIT_LOAD_STARTED ? PageLoadStage::Started : PageLoadStage::Finished;
    // The theme is told first, while self is still certain to exist.
    if (stage == PageLoadStage::Finished) self->theme_.page_loaded();
    const char* uri = webkit_web_view_get_uri(view);
    const std::string url = uri ? uri : "";
    const std::string label = self->label_;
    const PageLoadHandler handler = self->on_page_load_;
    BackendSink* sink = self->env_.sink;
    // self may be gone once the handler has run
    if (handler) handler(url, stage);
    if (sink) sink->on_page_load(label, url, stage);
}

GtkWidget* HostWindow::on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<HostWindow*>(data);
    // The engine's gesture flag, or, for a page that awaited something since the click, the
    // transient activation it still holds; and one input of the user makes one request: a
    // burst of window.open after a click counts once.
    const bool engine_says = (action && webkit_navigation_action_is_user_gesture(action)) ||
                             (self->open_call_ && self->open_call_->activated);
    // The press is taken only when the engine reports a gesture or an activation, because &&
    // short-circuits; a scripted open therefore leaves a real press unspent.
    const bool by_user = engine_says && self->presses_.take();
    return begin_new_window(view, action, self->open_call_, by_user, self->on_new_window_, self->popups_);
}

gboolean HostWindow::on_user_input(GtkWidget*, GdkEvent* event, gpointer data) {
    // Returning FALSE lets the input go on to the view; only the press is noted.
    static_cast<HostWindow*>(data)->presses_.note(event);
    return FALSE;
}

// Open-begin and open-end messages bracket a page's window.open, so on_create can see its features
// and activation. A begin with the wrong signature clears open_call_ and is still consumed. True
// means the message was one of these.
bool HostWindow::take_open_step(WebKitUserMessage* message) {
    const char* name = webkit_user_message_get_name(message);
    if (g_strcmp0(name, proto::kOpenEndMessage) == 0) {
        open_call_.reset();
        return true;
    }
    if (g_strcmp0(name, proto::kOpenBeginMessage) != 0) return false;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    open_call_.reset();
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(proto::kOpenBeginSignature))) {
        const char* features = nullptr;
        gboolean activated = FALSE;
        g_variant_get(parameters, "(&sb)", &features, &activated);
        open_call_ = OpenCall{features, activated != FALSE};
    }
    return true;
}

gboolean HostWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto* self = static_cast<HostWindow*>(data);
    if (self->take_open_step(message)) return TRUE;
    if (g_strcmp0(webkit_user_message_get_name(message), proto::kCallMessage) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    // Unknown names and malformed parameters return FALSE and are left to other handlers.
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(proto::kCallSignature))) return FALSE;
    const char* origin = nullptr;
    gboolean main_frame = FALSE;
    const char* command = nullptr;
    const char* args_json = nullptr;
    g_variant_get(parameters, "(&sb&s&s)", &origin, &main_frame, &command, &args_json);

    BackendSink* sink = self->env_.sink;
    // Without a sink the call is not accepted, and the message is not held.
    if (!sink) return FALSE;
    // The queued task and the reply callback share this. If the last copy goes without a send, the
    // destructor releases the message unanswered.
    auto pending = std::make_shared<PendingReply>(message, self->env_);
    // The texts point into the parameters, kept until the call is served.
    std::shared_ptr<GVariant> kept(g_variant_ref(parameters), g_variant_unref);
    auto serve = [sink, label = self->label_, pending, kept, call = PageCall{origin, main_frame != FALSE, command,
                                                                             args_json}] {
        sink->on_bridge_message(label, call, [pending](const std::string& reply_json) { pending->send(reply_json); });
    };
    // Calls are queued under this window's turn id. The destructor's forget drops those still
    // waiting, and TRUE tells WebKit a reply will come later.
    self->env_.turns->push(self->turn_id_, std::move(serve));
    return TRUE;
}

}  // namespace shell::gtk
