#pragma once
// What a window backend (GTK, headless) provides to the shell core, and what the core
// provides back. Everything here runs on the UI thread unless it says otherwise.
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"
#include "shell/window_event.h"
#include "shell/window_spec.h"

namespace shell {

// One call of a page as the engine delivers it, nothing of it read yet. The views are valid
// only while on_bridge_message runs.
struct PageCall {
    // The serialized security origin of the document that made the call, as the engine
    // knows it: "null" for an opaque origin (a sandboxed frame, a data: document).
    std::string_view origin;
    bool main_frame = false;
    std::string_view command;
    std::string_view args_json;  // the page's arguments, one JSON object as text
};

// The core's side: the backend reports page calls and window events through it.
class BackendSink {
public:
    virtual ~BackendSink() = default;
    // A page called the bridge; reply may be called later, from any thread, exactly once.
    using Reply = std::function<void(const std::string& reply_json)>;
    virtual void on_bridge_message(const std::string& label, const PageCall& call, Reply reply) = 0;
    virtual void on_window_event(const std::string& label, const WindowEvent& event) = 0;
    // The main frame of a window started or finished loading a page.
    virtual void on_page_load(const std::string& label, const std::string& url,
                              PageLoadStage stage) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;

    // Called once before run(), from the thread that will run the loop.
    virtual void attach(BackendSink* sink, const AppContext* context) = 0;
    // Runs the loop on the calling thread; on_ready runs once, first, before any posted task.
    // Returns the exit code given to quit().
    virtual int run(std::function<void()> on_ready) = 0;
    // Ends the loop; false when it is not running (or not yet).
    virtual bool quit(int code) = 0;
    // Thread-safe. false when the loop has ended; the task is then dropped unrun.
    virtual bool post(std::function<void()> task) = 0;
    virtual bool is_ui_thread() const = 0;

    virtual std::expected<void, std::string> create_window(const WindowSpec& spec) = 0;
    virtual bool has_window(const std::string& label) const = 0;
    virtual std::vector<std::string> window_labels() const = 0;

    virtual std::expected<void, std::string> show(const std::string& label) = 0;
    virtual std::expected<void, std::string> hide(const std::string& label) = 0;
    virtual std::expected<void, std::string> set_focus(const std::string& label) = 0;
    virtual std::expected<void, std::string> unminimize(const std::string& label) = 0;
    virtual std::expected<void, std::string> close(const std::string& label) = 0;
    virtual std::expected<void, std::string> set_fullscreen(const std::string& label, bool on) = 0;
    virtual std::expected<void, std::string> maximize(const std::string& label) = 0;
    virtual std::expected<void, std::string> set_always_on_top(const std::string& label, bool on) = 0;
    virtual std::expected<void, std::string> set_outer_position(const std::string& label,
                                                                PhysicalPosition position) = 0;
    virtual std::expected<void, std::string> set_outer_size(const std::string& label,
                                                            PhysicalSize size) = 0;
    virtual std::expected<void, std::string> navigate(const std::string& label,
                                                      const std::string& url) = 0;
    // Runs script in the main frame of the window's current page.
    virtual std::expected<void, std::string> eval(const std::string& label,
                                                  const std::string& script) = 0;

    virtual std::expected<bool, std::string> is_visible(const std::string& label) const = 0;
    virtual std::expected<bool, std::string> is_focused(const std::string& label) const = 0;
    virtual std::expected<bool, std::string> is_fullscreen(const std::string& label) const = 0;
    virtual std::expected<bool, std::string> is_minimized(const std::string& label) const = 0;
    // True at most once per press of the user in the window (a key going down, a button, a
    // touch), and only while the window is the active one: what a request the player made has
    // and one a page made alone has not. A press the window kept when it lost the focus is gone.
    virtual std::expected<bool, std::string> take_user_press(const std::string& label) = 0;
    virtual std::expected<PhysicalPosition, std::string> outer_position(
        const std::string& label) const = 0;
    virtual std::expected<PhysicalSize, std::string> outer_size(const std::string& label) const = 0;
    virtual std::expected<std::string, std::string> url(const std::string& label) const = 0;

    // Hands an address to the system's default handler (one argument, no shell).
    virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
};

// The text of the error for a label that names no window.
std::string window_not_found_text(const std::string& label);
// The text of the error for a label already in use.
std::string label_in_use_text(const std::string& label);

}  // namespace shell
