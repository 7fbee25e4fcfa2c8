#pragma once
// One window of the shell: a GTK window holding one web view, built from a WindowSpec.
#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>

#include "call_turns.h"
#include "deferred_theme.h"
#include "popup.h"
#include "popup_family.h"
#include "user_presses.h"
#include "shell/backend.h"
#include "shell/window_spec.h"

namespace shell::gtk {

class WebEngine;

// What a window needs from the backend that owns it.
struct WindowEnvironment {
    const WebEngine* engine = nullptr;
    BackendSink* sink = nullptr;
    bool shell_global = true;
    // Posts to the UI thread; false once the loop has ended.
    std::function<bool(std::function<void()>)> post;
    std::function<bool()> is_ui_thread;
    // Called when the GTK window is destroyed: the owner drops the window, then reports it.
    std::function<void(const std::string& label)> destroyed;
    // Where the pages' calls wait for their turn.
    CallTurns* turns = nullptr;
};

class HostWindow {
public:
    static std::expected<std::unique_ptr<HostWindow>, std::string> build(const WindowSpec& spec,
                                                                          const WindowEnvironment& env);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    const std::string& label() const { return label_; }

    void show();
    void hide();
    void focus();
    void unminimize();
    void close();
    void set_fullscreen(bool on);
    void maximize();
    void set_always_on_top(bool on);
    void set_outer_position(PhysicalPosition position);
    void set_outer_size(PhysicalSize size);
    void navigate(const std::string& url);
    void eval(const std::string& script);

    bool is_visible() const;
    bool is_focused() const;
    bool is_fullscreen() const;
    bool is_minimized() const;
    // A press of the user in the view since the last request took one, while the window is active.
    bool take_user_press();
    PhysicalPosition outer_position() const;
    PhysicalSize outer_size() const;
    std::string url() const;

private:
    HostWindow(const WindowSpec& spec, const WindowEnvironment& env);
    void build_view(const WindowSpec& spec);
    void build_window(const WindowSpec& spec);
    void connect_signals();
    // Keeps a window that is not resizable at this logical size until the program sets another.
    void hold_size(int width, int height);
    // Logical width and height that the window manager's frame adds around the content.
    std::pair<int, int> frame_margins() const;

    static void on_destroy(GtkWidget* widget, gpointer self);
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_focus_in(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_focus_out(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
    static void on_realize(GtkWidget* widget, gpointer self);
    static gboolean on_map(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
    static gboolean on_user_input(GtkWidget* widget, GdkEvent* event, gpointer self);
    // Notes the features of the page's window.open under way; false for other messages.
    bool take_open_step(WebKitUserMessage* message);

    void report_focus(bool focused);

    std::string label_;
    WindowEnvironment env_;
    CallTurns::WindowId turn_id_ = 0;
    NewWindowHandler on_new_window_;
    NavigationHandler on_navigation_;
    PageLoadHandler on_page_load_;
    // A window built on an outside address never shows the app's own pages.
    bool outside_content_ = false;
    std::string initial_url_;
    // The window.open the page is making, between its two messages.
    std::optional<OpenCall> open_call_;
    // Presses of the user in the view; one press makes one request.
    UserPresses presses_;
    // The engine pop-ups this window opened; they go when it goes.
    std::shared_ptr<PopupFamily> popups_;
    bool minimizable_ = true;
    bool maximizable_ = true;
    bool closable_ = true;
    bool resizable_ = true;
    bool decorated_ = true;
    bool always_on_top_ = false;
    bool skip_taskbar_ = false;
    // Placement asked for while the window was not shown; the window manager may place a
    // window anew when it maps it, so it is asked again then.
    std::optional<std::pair<int, int>> unmapped_position_;
    std::optional<std::pair<int, int>> unmapped_size_;

    GtkWidget* window_ = nullptr;      // owned by GTK as a toplevel
    WebKitWebView* view_ = nullptr;    // a child of window_
    GtkCssProvider* background_ = nullptr;
    DeferredTheme theme_;

    bool focused_ = false;
    bool fullscreen_ = false;
    bool minimized_ = false;
    bool destroying_ = false;
};

}  // namespace shell::gtk
