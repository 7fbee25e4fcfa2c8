/*
 * Stands in for a windowing backend without a display: windows are entries in a mutex-guarded
 * Record, and each operation is logged as text in its operations list. run drives a task queue on
 * the calling thread, which becomes the UI thread; post adds tasks, quit stops the loop, and any
 * tasks still queued are dropped. Window operations change the record directly and answer an error
 * for an unknown label. Focus changes, including the loss on hide, are posted, so their sink
 * events arrive later. Test inputs such as user_close, focus_change, page_load and call_as run on
 * the loop thread and report to the sink the way the engine would.
 */
#include "shell/headless_backend.h"

#include <future>

#include "shell/url.h"

namespace shell {

HeadlessBackend::HeadlessBackend() : record_(std::make_shared<Record>()) {}

void HeadlessBackend::attach(BackendSink* sink, const AppContext* context) {
    sink_ = sink;
    context_ = context;
}

int HeadlessBackend::run(std::function<void()> on_ready) {
    {
        std::lock_guard lock(queue_mutex_);
        // Set under the lock before on_ready runs, so is_ui_thread is already true inside on_ready
        // and in every task.
        ui_thread_ = std::this_thread::get_id();
        // Until this point quit returns false, so a quit requested before run has no effect.
        running_ = true;
    }
    if (on_ready) on_ready();
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(queue_mutex_);
            // A quit request wins over queued tasks: the loop stops even while tasks remain.
            queue_cv_.wait(lock, [&] { return quit_requested_ || !queue_.empty(); });
            if (quit_requested_) break;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs outside the lock, so a task can post more tasks or call quit without deadlocking.
        task();
    }
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(queue_mutex_);
        running_ = false;
        // From here on every post is refused, so nothing else gets queued and then silently lost.
        ended_ = true;
        dropped.swap(queue_);
    }
    dropped.clear();  // breaks the promises of waiting queries
    return exit_code_;
}

bool HeadlessBackend::quit(int code) {
    std::lock_guard lock(queue_mutex_);
    // Refused before run, after the loop ends, and on a second request; the first code given is
    // the one kept.
    if (!running_ || quit_requested_) return false;
    quit_requested_ = true;
    exit_code_ = code;
    queue_cv_.notify_all();
    return true;
}

bool HeadlessBackend::post(std::function<void()> task) {
    {
        std::lock_guard lock(queue_mutex_);
        // Refused as soon as quit is requested, even before the loop has exited, because such a
        // task would only be dropped.
        if (ended_ || quit_requested_) return false;
        queue_.push_back(std::move(task));
    }
    queue_cv_.notify_all();
    return true;
}

bool HeadlessBackend::is_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }

template <class F>
auto HeadlessBackend::on_loop(F fn) -> decltype(fn()) {
    using R = decltype(fn());
    // On the loop thread the function runs inline, because waiting for a task this thread would
    // itself have to run could never finish.
    if (is_ui_thread()) return fn();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    post([promise, fn]() mutable {
        if constexpr (std::is_void_v<R>) {
            fn();
            promise->set_value();
        } else {
            promise->set_value(fn());
        }
    });
    // Now only the queued task holds the promise; if that task is dropped unrun, future.get throws
    // std::future_error instead of blocking.
    promise.reset();
    return future.get();
}

void HeadlessBackend::log(const std::string& op) {
    std::lock_guard lock(record_->mutex);
    record_->operations.push_back(op);
}

std::string HeadlessBackend::page_url(const WindowSpec& spec) const {
    // App content maps to a path under kAppOrigin with one leading slash removed, so "/index.html"
    // and "index.html" give the same URL.
    if (spec.content.kind == WindowContent::Kind::App) {
        std::string path = spec.content.location;
        if (!path.empty() && path.front() == '/') path.erase(0, 1);
        return std::string(kAppOrigin) + "/" + path;
    }
    return spec.content.location;
}

std::expected<void, std::string> HeadlessBackend::create_window(const WindowSpec& spec) {
    {
        std::lock_guard lock(record_->mutex);
        // The injected failure is used once and then cleared, so only the next create fails.
        if (record_->fail_next_create) {
            std::string error = *record_->fail_next_create;
            record_->fail_next_create.reset();
            return std::unexpected(error);
        }
        // A duplicate label is refused and the existing window is left unchanged.
        if (record_->windows.contains(spec.label)) return std::unexpected(label_in_use_text(spec.label));
        WindowState state;
        state.spec = spec;
        state.visible = spec.visible;
        state.fullscreen = spec.fullscreen;
        state.maximized = spec.maximized;
        state.always_on_top = spec.always_on_top;
        // Without a spec position the window sits at a default-constructed position; without an
        // outer size, the inner size is truncated to int, so 800.6 becomes 800.
        state.position = spec.position.value_or(PhysicalPosition{});
        state.size = spec.outer_size.value_or(
            PhysicalSize{static_cast<int>(spec.inner_size.width), static_cast<int>(spec.inner_size.height)});
        state.url = page_url(spec);
        record_->windows.emplace(spec.label, std::move(state));
        record_->operations.push_back("create " + spec.label);
    }
    // Focus arrives later through the queue, so is_focused right after create still answers false.
    if (spec.visible && spec.focused) move_focus(spec.label);
    return {};
}

bool HeadlessBackend::has_window(const std::string& label) const {
    std::lock_guard lock(record_->mutex);
    return record_->windows.contains(label);
}

std::vector<std::string> HeadlessBackend::window_labels() const {
    std::lock_guard lock(record_->mutex);
    std::vector<std::string> labels;
    for (const auto& [label, _] : record_->windows) labels.push_back(label);
    return labels;
}

// Locks the record, answers not-found for an unknown label, logs "op_name label" and runs body
// under the same lock; only existing windows get a log entry. The (void)w keeps bodies that ignore
// w, such as {}, free of unused warnings.
#define HEADLESS_WITH_WINDOW(label, op_name, body)                                  \
    {                                                                                \
        std::lock_guard lock(record_->mutex);                                        \
        auto it = record_->windows.find(label);                                      \
        if (it == record_->windows.end()) return std::unexpected(window_not_found_text(label)); \
        WindowState& w = it->second;                                                 \
        (void)w;                                                                     \
        record_->operations.push_back(std::string(op_name) + " " + label);           \
        body;                                                                        \
    }

std::expected<void, std::string> HeadlessBackend::show(const std::string& label) {
    HEADLESS_WITH_WINDOW(label, "show", w.visible = true);
    return {};
}

std::expected<void, std::string> HeadlessBackend::hide(const std::string& label) {
    bool was_focused = false;
    // was_focused is read under the same lock that hides the window.
    HEADLESS_WITH_WINDOW(label, "hide", { w.visible = false; was_focused = w.focused; });
    if (was_focused) {
        // Checks again on the loop, since by then the window may be gone or may already have lost
        // focus; the event goes out only when this task actually clears the flag.
        post([this, label] {
            bool lost = false;
            {
                std::lock_guard lock(record_->mutex);
                auto it = record_->windows.find(label);
                if (it != record_->windows.end() && it->second.focused) {
                    it->second.focused = false;
                    lost = true;
                }
            }
            if (lost && sink_) sink_->on_window_event(label, {WindowEvent::Kind::Focused, false});
        });
    }
    return {};
}

std::expected<void, std::string> HeadlessBackend::set_focus(const std::string& label) {
    // Checks that the window exists and logs it before the move is posted.
    HEADLESS_WITH_WINDOW(label, "focus", {});
    move_focus(label);
    return {};
}

// Focus changes arrive later, as from a real window system.
void HeadlessBackend::move_focus(const std::string& label) {
    post([this, label] {
        std::vector<std::pair<std::string, bool>> events;
        {
            std::lock_guard lock(record_->mutex);
            auto target = record_->windows.find(label);
            // Nothing happens, and no event is sent, when the window is gone or already focused.
            if (target == record_->windows.end() || target->second.focused) return;
            // Only one window keeps focus: any other focused window loses it first. With a focused
            // and b asked for, the events are (a,false) then (b,true).
            for (auto& [other, state] : record_->windows)
                if (other != label && state.focused) {
                    state.focused = false;
                    events.emplace_back(other, false);
                }
            target->second.focused = true;
            events.emplace_back(label, true);
        }
        // The sink is called after the record lock is released, so it may call back into the
        // backend.
        for (const auto& [which, gained] : events)
            if (sink_) sink_->on_window_event(which, {WindowEvent::Kind::Focused, gained});
    });
}

std::expected<void, std::string> HeadlessBackend::unminimize(const std::string& label) {
    HEADLESS_WITH_WINDOW(label, "unminimize", w.minimized = false);
    return {};
}

void HeadlessBackend::minimize(const std::string& label) {
    // Capturing by reference is sound here because on_loop waits for the task. Unlike the other
    // operations, an unknown label is ignored and nothing is logged.
    on_loop([&] {
        std::lock_guard lock(record_->mutex);
        auto it = record_->windows.find(label);
        if (it != record_->windows.end()) it->second.minimized = true;
    });
}

std::expected<void, std::string> HeadlessBackend::close(const std::string& label) {
    // Logs "close label", then destroy logs "destroyed label" and sends Destroyed.
    HEADLESS_WITH_WINDOW(label, "close", {});
    destroy(label);
    return {};
}

void HeadlessBackend::destroy(const std::string& label) {
    {
        std::lock_guard lock(record_->mutex);
        // An unknown label does nothing and sends no event, so destroying a window twice reports
        // it only once.
        if (record_->windows.erase(label) == 0) return;
        record_->operations.push_back("destroyed " + label);
    }
    if (sink_) sink_->on_window_event(label, {WindowEvent::Kind::Destroyed, false});
}

std::expected<void, std::string> HeadlessBackend::set_fullscreen(const std::string& label, bool on) {
    // The logged name tells on from off: "fullscreen-on" or "fullscreen-off".
    HEADLESS_WITH_WINDOW(label, on ? "fullscreen-on" : "fullscreen-off", w.fullscreen = on);
    return {};
}

std::expected<void, std::string> HeadlessBackend::maximize(const std::string& label) {
    HEADLESS_WITH_WINDOW(label, "maximize", w.maximized = true);
    return {};
}

std::expected<void, std::string> HeadlessBackend::set_always_on_top(const std::string& label, bool on) {
    HEADLESS_WITH_WINDOW(label, on ? "on-top-on" : "on-top-off", w.always_on_top = on);
    return {};
}

std::expected<void, std::string> HeadlessBackend::set_outer_position(const std::string& label,
                                                                     PhysicalPosition position) {
    HEADLESS_WITH_WINDOW(label, "position", w.position = position);
    return {};
}

std::expected<void, std::string> HeadlessBackend::set_outer_size(const std::string& label, PhysicalSize size) {
    HEADLESS_WITH_WINDOW(label, "size", w.size = size);
    return {};
}

std::expected<void, std::string> HeadlessBackend::navigate(const std::string& label, const std::string& url) {
    HEADLESS_WITH_WINDOW(label, "navigate", w.url = url);
    return {};
}

std::expected<void, std::string> HeadlessBackend::eval(const std::string& label, const std::string& script) {
    HEADLESS_WITH_WINDOW(label, "eval", w.evals.push_back(script));
    return {};
}

// Like HEADLESS_WITH_WINDOW but read-only and not logged; it returns a copy of the field taken
// under the lock.
#define HEADLESS_QUERY(label, expr)                                                          \
    {                                                                                        \
        std::lock_guard lock(record_->mutex);                                                \
        auto it = record_->windows.find(label);                                              \
        if (it == record_->windows.end()) return std::unexpected(window_not_found_text(label)); \
        const WindowState& w = it->second;                                                   \
        return expr;                                                                         \
    }

std::expected<bool, std::string> HeadlessBackend::is_visible(const std::string& label) const HEADLESS_QUERY(label, w.visible)
std::expected<bool, std::string> HeadlessBackend::is_focused(const std::string& label) const HEADLESS_QUERY(label, w.focused)
std::expected<bool, std::string> HeadlessBackend::is_fullscreen(const std::string& label) const HEADLESS_QUERY(label, w.fullscreen)
std::expected<bool, std::string> HeadlessBackend::is_minimized(const std::string& label) const HEADLESS_QUERY(label, w.minimized)
std::expected<PhysicalPosition, std::string> HeadlessBackend::outer_position(const std::string& label) const HEADLESS_QUERY(label, w.position)
std::expected<PhysicalSize, std::string> HeadlessBackend::outer_size(const std::string& label) const HEADLESS_QUERY(label, w.size)
std::expected<std::string, std::string> HeadlessBackend::url(const std::string& label) const HEADLESS_QUERY(label, w.url)

#undef HEADLESS_QUERY
#undef HEADLESS_WITH_WINDOW

std::expected<void, std::string> HeadlessBackend::open_url(const std::string& url) {
    std::lock_guard lock(record_->mutex);
    // The same one-shot injected failure as in create_window; a failed open is neither logged nor
    // recorded.
    if (record_->fail_next_open_url) {
        std::string error = *record_->fail_next_open_url;
        record_->fail_next_open_url.reset();
        return std::unexpected(error);
    }
    record_->operations.push_back("open-url " + url);
    record_->opened_urls.push_back(url);
    return {};
}

std::string HeadlessBackend::call(const std::string& label, const std::string& frame_url,
                                  const std::string& command, const Json& args, bool main_frame) {
    // The engine reports the origin of the calling document; a test names the document's address.
    return call_as(label, url_origin(frame_url).value_or("null"), command, args.dump(), main_frame);
}

std::string HeadlessBackend::call_as(const std::string& label, const std::string& origin,
                                     const std::string& command, const std::string& args_json, bool main_frame) {
    // Shared between the posted task and the reply callback, because the reply may come after the
    // task has returned.
    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    bool posted = post([this, label, origin, main_frame, command, args_json, promise] {
        sink_->on_bridge_message(label, PageCall{origin, main_frame, command, args_json},
                                 [promise](const std::string& reply) { promise->set_value(reply); });
    });
    // When the post is refused because quit was requested or the loop has ended, a JSON error
    // reply is returned instead of waiting.
    if (!posted) return R"({"ok":false,"error":"the event loop has ended"})";
    return future.get();
}

void HeadlessBackend::user_close(const std::string& label) {
    on_loop([&] {
        // The log gets "user-close label" followed by destroy's "destroyed label".
        log("user-close " + label);
        destroy(label);
    });
}

void HeadlessBackend::focus_change(const std::string& label, bool focused) {
    on_loop([&] {
        {
            std::lock_guard lock(record_->mutex);
            auto it = record_->windows.find(label);
            if (it == record_->windows.end()) return;
            it->second.focused = focused;
            // Losing focus clears the presses, so a press counts only while its window keeps
            // focus.
            if (!focused) it->second.presses = 0;
        }
        // The event is sent even when the focus flag did not change, and it is sent without the
        // record lock held.
        sink_->on_window_event(label, {WindowEvent::Kind::Focused, focused});
    });
}

void HeadlessBackend::user_press(const std::string& label) {
    on_loop([&] {
        std::lock_guard lock(record_->mutex);
        auto it = record_->windows.find(label);
        // A press on an unfocused window is not counted.
        if (it != record_->windows.end() && it->second.focused) ++it->second.presses;
    });
}

// Consumes the presses: after two presses it answers true once and then false. An unfocused window
// answers false.
std::expected<bool, std::string> HeadlessBackend::take_user_press(const std::string& label) {
    std::lock_guard lock(record_->mutex);
    auto it = record_->windows.find(label);
    if (it == record_->windows.end()) return std::unexpected(window_not_found_text(label));
    WindowState& w = it->second;
    if (!w.focused || w.presses == 0) return false;
    w.presses = 0;
    return true;
}

void HeadlessBackend::page_load(const std::string& label, const std::string& url, PageLoadStage stage) {
    on_loop([&] {
        PageLoadHandler handler;
        {
            std::lock_guard lock(record_->mutex);
            auto it = record_->windows.find(label);
            if (it == record_->windows.end()) return;
            // The URL is stored first; the window's handler is copied under the lock and called
            // after unlocking, so it may call back into the backend.
            it->second.url = url;
            handler = it->second.spec.on_page_load;
        }
        // The sink hears of the load before the window's own handler does.
        sink_->on_page_load(label, url, stage);
        if (handler) handler(url, stage);
    });
}

std::optional<NewWindowAnswer> HeadlessBackend::new_window_request(const std::string& label,
                                                                   const NewWindowRequest& request) {
    return on_loop([&]() -> std::optional<NewWindowAnswer> {
        NewWindowHandler handler;
        {
            std::lock_guard lock(record_->mutex);
            auto it = record_->windows.find(label);
            if (it == record_->windows.end()) return std::nullopt;
            handler = it->second.spec.on_new_window;
        }
        // A window that is gone gives nullopt; a window without a handler gets Deny.
        return handler ? handler(request) : NewWindowAnswer::Deny;
    });
}

bool HeadlessBackend::navigation_request(const std::string& label, const std::string& url) {
    return on_loop([&] {
        NavigationHandler handler;
        {
            std::lock_guard lock(record_->mutex);
            auto it = record_->windows.find(label);
            if (it == record_->windows.end()) return false;
            handler = it->second.spec.on_navigation;
        }
        // A window without a handler allows the navigation; a window that is gone refuses it.
        return handler ? handler(url) : true;
    });
}

}  // namespace shell
