/*
 * Implements Backend on GTK and WebKit: attach initialises GTK on the calling thread, binds the UI
 * loop to it and builds the web engine when a display is present. Windows are built by
 * HostWindow::build with an environment of callbacks into this object, and are kept by label in a
 * map guarded by a mutex. Each window operation and query checks for the UI thread, finds the
 * window by label and runs on it. A window that goes away leaves the map through forget, after
 * which the sink hears of it; the pages' calls wait in one CallTurns queue drained by an idle
 * source.
 */
#include "shell/gtk_backend.h"

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <mutex>

#include "call_turns.h"
#include "default_handler.h"
#include "gtk_convert.h"
#include "host_window.h"
#include "ui_loop.h"
#include "web_engine.h"

namespace shell {

namespace {

using gtk::HostWindow;

// Returned by create_window when GTK could not open a display, so no engine exists.
constexpr const char* kNoDisplayText = "no display is available for windows";
constexpr const char* kNotUiThreadText = "window operations run on the UI thread";

class GtkBackend final : public Backend {
public:
    explicit GtkBackend(std::string extension_directory) : extension_directory_(std::move(extension_directory)) {}
    // The map is swapped out under the lock and cleared outside it, so anything a window's
    // destruction runs, such as the destroyed callback into forget, can take the lock again and
    // finds an empty map.
    ~GtkBackend() override {
        // Windows first: they hold on to the engine.
        std::map<std::string, std::unique_ptr<HostWindow>, std::less<>> windows;
        {
            std::lock_guard lock(windows_mutex_);
            windows.swap(windows_);
        }
        windows.clear();
        // The idle source points at this object; removing it keeps serve_turns from running after
        // destruction.
        if (turns_source_) g_source_remove(turns_source_);
        engine_.reset();
    }

    void attach(BackendSink* sink, const AppContext* context) override {
        sink_ = sink;
        context_ = context;
        loop_.bind_to_current_thread();
        // Without a display no engine is made; attach still returns, and create_window refuses
        // later.
        display_ready_ = gtk_init_check(nullptr, nullptr);
        if (!display_ready_) return;
        engine_ = std::make_unique<gtk::WebEngine>(context, extension_directory_);
        if (context && context->default_icon) {
            // The pixbuf is released once it is the default icon; GTK keeps its own reference.
            if (GdkPixbuf* icon = gtk::pixbuf_from_icon(*context->default_icon)) {
                gtk_window_set_default_icon(icon);
                g_object_unref(icon);
            }
        }
    }

    int run(std::function<void()> on_ready) override { return loop_.run(on_ready); }
    bool quit(int code) override { return loop_.quit(code); }
    bool post(std::function<void()> task) override { return loop_.post(std::move(task)); }
    bool is_ui_thread() const override { return loop_.is_ui_thread(); }

    std::expected<void, std::string> create_window(const WindowSpec& spec) override {
        // Refusals come in order: wrong thread, label taken, then no display; a label is unique
        // among the live windows.
        if (!is_ui_thread()) return std::unexpected(std::string(kNotUiThreadText));
        if (has_window(spec.label)) return std::unexpected(label_in_use_text(spec.label));
        if (!display_ready_ || !engine_) return std::unexpected(std::string(kNoDisplayText));
        // The map is not locked while the window is built; only the insertion is.
        auto window = HostWindow::build(spec, environment());
        if (!window) return std::unexpected(window.error());
        std::lock_guard lock(windows_mutex_);
        windows_.emplace(spec.label, std::move(*window));
        return {};
    }

    // has_window and window_labels take the lock without the UI-thread check, so other threads may
    // ask.
    bool has_window(const std::string& label) const override {
        std::lock_guard lock(windows_mutex_);
        return windows_.contains(label);
    }

    std::vector<std::string> window_labels() const override {
        std::lock_guard lock(windows_mutex_);
        std::vector<std::string> labels;
        labels.reserve(windows_.size());
        for (const auto& entry : windows_) labels.push_back(entry.first);
        return labels;
    }

    std::expected<void, std::string> show(const std::string& label) override {
        return act(label, [](HostWindow& w) { w.show(); });
    }
    std::expected<void, std::string> hide(const std::string& label) override {
        return act(label, [](HostWindow& w) { w.hide(); });
    }
    std::expected<void, std::string> set_focus(const std::string& label) override {
        return act(label, [](HostWindow& w) { w.focus(); });
    }
    std::expected<void, std::string> unminimize(const std::string& label) override {
        return act(label, [](HostWindow& w) { w.unminimize(); });
    }
    std::expected<void, std::string> close(const std::string& label) override {
        return act(label, [](HostWindow& w) { w.close(); });
    }
    std::expected<void, std::string> set_fullscreen(const std::string& label, bool on) override {
        return act(label, [on](HostWindow& w) { w.set_fullscreen(on); });
    }
    std::expected<void, std::string> maximize(const std::string& label) override {
        return act(label, [](HostWindow& w) { w.maximize(); });
    }
    std::expected<void, std::string> set_always_on_top(const std::string& label, bool on) override {
        return act(label, [on](HostWindow& w) { w.set_always_on_top(on); });
    }
    std::expected<void, std::string> set_outer_position(const std::string& label,
                                                        PhysicalPosition position) override {
        return act(label, [position](HostWindow& w) { w.set_outer_position(position); });
    }
    std::expected<void, std::string> set_outer_size(const std::string& label, PhysicalSize size) override {
        return act(label, [size](HostWindow& w) { w.set_outer_size(size); });
    }
    std::expected<void, std::string> navigate(const std::string& label, const std::string& url) override {
        // The address and the script are captured by reference; act runs the operation before
        // returning.
        return act(label, [&url](HostWindow& w) { w.navigate(url); });
    }
    std::expected<void, std::string> eval(const std::string& label, const std::string& script) override {
        return act(label, [&script](HostWindow& w) { w.eval(script); });
    }

    std::expected<bool, std::string> is_visible(const std::string& label) const override {
        return ask(label, [](const HostWindow& w) { return w.is_visible(); });
    }
    std::expected<bool, std::string> is_focused(const std::string& label) const override {
        return ask(label, [](const HostWindow& w) { return w.is_focused(); });
    }
    std::expected<bool, std::string> is_fullscreen(const std::string& label) const override {
        return ask(label, [](const HostWindow& w) { return w.is_fullscreen(); });
    }
    // Not through ask: taking the press changes the window, and ask hands over a const window.
    std::expected<bool, std::string> take_user_press(const std::string& label) override {
        if (!is_ui_thread()) return std::unexpected(std::string(kNotUiThreadText));
        HostWindow* window = find(label);
        if (!window) return std::unexpected(window_not_found_text(label));
        return window->take_user_press();
    }
    std::expected<bool, std::string> is_minimized(const std::string& label) const override {
        return ask(label, [](const HostWindow& w) { return w.is_minimized(); });
    }
    std::expected<PhysicalPosition, std::string> outer_position(const std::string& label) const override {
        return ask(label, [](const HostWindow& w) { return w.outer_position(); });
    }
    std::expected<PhysicalSize, std::string> outer_size(const std::string& label) const override {
        return ask(label, [](const HostWindow& w) { return w.outer_size(); });
    }
    std::expected<std::string, std::string> url(const std::string& label) const override {
        return ask(label, [](const HostWindow& w) { return w.url(); });
    }

    // Needs no window and is not held to the UI thread here.
    std::expected<void, std::string> open_url(const std::string& url) override {
        return gtk::open_with_default_handler(url);
    }

private:
    gtk::WindowEnvironment environment() {
        gtk::WindowEnvironment env;
        env.engine = engine_.get();
        env.sink = sink_;
        // With no context, the shell global is on.
        env.shell_global = !context_ || context_->global_script_interface;
        // These callbacks capture this: the destructor ends every window before the backend's
        // members go.
        env.post = [this](std::function<void()> task) { return loop_.post(std::move(task)); };
        env.is_ui_thread = [this] { return loop_.is_ui_thread(); };
        env.destroyed = [this](const std::string& label) { forget(label); };
        env.turns = &turns_;
        return env;
    }

    // The pages' calls are served from the loop a round at a time, at the priority the engine
    // hands over its messages: every message that came meanwhile joins its window's queue
    // before the next round, so a call waits for one round, not for what came before it.
    void schedule_turns() {
        // At most one idle source at a time; CallTurns wakes this only when a call arrives to an
        // empty queue, and serve_turns clears the id when it stops.
        if (turns_source_) return;
        turns_source_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE, serve_turns, this, nullptr);
    }
    static gboolean serve_turns(gpointer data) {
        auto* self = static_cast<GtkBackend*>(data);
        // The source stays while calls wait, so each round runs after the messages that came in
        // between.
        if (self->turns_.serve_round()) return G_SOURCE_CONTINUE;
        self->turns_source_ = 0;
        return G_SOURCE_REMOVE;
    }

    // The window is gone: out of the registry first, then the core hears of it.
    void forget(const std::string& label) {
        std::unique_ptr<HostWindow> gone;
        {
            std::lock_guard lock(windows_mutex_);
            auto it = windows_.find(label);
            if (it != windows_.end()) {
                gone = std::move(it->second);
                windows_.erase(it);
            }
        }
        // The window is destroyed outside the lock, then the sink hears Destroyed, even for a
        // label that was not in the map.
        gone.reset();
        if (sink_) sink_->on_window_event(label, {WindowEvent::Kind::Destroyed});
    }

    // The pointer outlives the lock; act, ask and take_user_press use it only after the UI-thread
    // check.
    HostWindow* find(const std::string& label) const {
        std::lock_guard lock(windows_mutex_);
        auto it = windows_.find(label);
        return it == windows_.end() ? nullptr : it->second.get();
    }

    template <class F>
    std::expected<void, std::string> act(const std::string& label, F&& operation) {
        if (!is_ui_thread()) return std::unexpected(std::string(kNotUiThreadText));
        HostWindow* window = find(label);
        if (!window) return std::unexpected(window_not_found_text(label));
        operation(*window);
        return {};
    }

    template <class F>
    auto ask(const std::string& label, F&& query) const
        -> std::expected<std::invoke_result_t<F, const HostWindow&>, std::string> {
        if (!is_ui_thread()) return std::unexpected(std::string(kNotUiThreadText));
        const HostWindow* window = find(label);
        if (!window) return std::unexpected(window_not_found_text(label));
        return query(*window);
    }

    std::string extension_directory_;
    BackendSink* sink_ = nullptr;
    const AppContext* context_ = nullptr;
    bool display_ready_ = false;
    gtk::UiLoop loop_;
    std::unique_ptr<gtk::WebEngine> engine_;
    // Every window shares this queue through WindowEnvironment::turns.
    gtk::CallTurns turns_{[this] { schedule_turns(); }};
    guint turns_source_ = 0;
    // Mutable so the const queries can lock it.
    mutable std::mutex windows_mutex_;
    std::map<std::string, std::unique_ptr<HostWindow>, std::less<>> windows_;
};

}  // namespace

std::expected<std::unique_ptr<Backend>, std::string> make_gtk_backend(const std::string& extension_directory) {
    // The extension directory is checked before any backend exists; its error text is passed on
    // unchanged.
    if (auto checked = gtk::check_extension_directory(extension_directory); !checked)
        return std::unexpected(checked.error());
    return std::make_unique<GtkBackend>(extension_directory);
}

}  // namespace shell
