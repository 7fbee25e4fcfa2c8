#pragma once
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <type_traits>
#include <vector>

#include "shell/context.h"
#include "shell/invoke.h"
#include "shell/json.h"
#include "shell/window_event.h"
#include "shell/window_spec.h"

namespace shell {

class App;
class AppCore;

// A handle to one window, found by its label. Operations from another thread are posted
// to the UI thread; queries wait for the answer. A window that is gone answers with an error.
class Window {
public:
    Window(std::shared_ptr<AppCore> core, std::string label);

    const std::string& label() const { return label_; }

    std::expected<void, std::string> show() const;
    std::expected<void, std::string> hide() const;
    std::expected<void, std::string> set_focus() const;
    std::expected<void, std::string> unminimize() const;
    std::expected<void, std::string> close() const;
    std::expected<void, std::string> set_fullscreen(bool on) const;
    std::expected<void, std::string> maximize() const;
    std::expected<void, std::string> set_always_on_top(bool on) const;
    std::expected<void, std::string> set_outer_position(PhysicalPosition position) const;
    std::expected<void, std::string> set_outer_size(PhysicalSize size) const;
    std::expected<void, std::string> navigate(const std::string& url) const;
    std::expected<void, std::string> eval(const std::string& script) const;

    std::expected<bool, std::string> is_visible() const;
    std::expected<bool, std::string> is_focused() const;
    std::expected<bool, std::string> is_fullscreen() const;
    std::expected<bool, std::string> is_minimized() const;
    std::expected<bool, std::string> take_user_press() const;
    std::expected<PhysicalPosition, std::string> outer_position() const;
    std::expected<PhysicalSize, std::string> outer_size() const;
    std::expected<std::string, std::string> url() const;

private:
    std::shared_ptr<AppCore> core_;
    std::string label_;
};

using CommandHandler = std::function<bool(const App&, Invoke&)>;  // true: handled
using WindowEventHandler = std::function<void(const App&, const Window&, const WindowEvent&)>;
using SetupHandler = std::function<std::expected<void, std::string>(const App&)>;

// The application handle: cheap to copy, safe to use from any thread.
class App {
public:
    explicit App(std::shared_ptr<AppCore> core);

    const AppContext& context() const;

    // Typed state registry: one object per type, registered before the app is built.
    template <class T>
    T& state() const {
        return *static_cast<T*>(state_of(typeid(T)));
    }
    template <class T>
    T* try_state() const {
        return static_cast<T*>(try_state_of(typeid(T)));
    }

    std::optional<Window> window(const std::string& label) const;
    std::vector<std::string> window_labels() const;
    // Refuses a label in use. From a worker it waits for the UI thread's answer.
    std::expected<Window, std::string> build_window(WindowSpec spec) const;
    // Closes the window under the spec's label when one is open, waits until it is gone and
    // builds the new one, as one step: calls for one label run one at a time, so calls made
    // together end with one window. On the UI thread, which cannot wait for its own close,
    // the build fails while the old window is still there or another call is replacing it.
    std::expected<Window, std::string> replace_window(WindowSpec spec) const;

    void emit(const std::string& event, const Json& payload) const;
    void emit_to(const std::string& label, const std::string& event, const Json& payload) const;

    // Ends the event loop with this code; false when the loop is no longer running.
    bool request_exit(int code) const;

    bool is_ui_thread() const;
    // Runs fn on the UI thread; false when the loop has ended.
    bool post(std::function<void()> fn) const;
    // Runs fn on the UI thread and waits for its result (inline on the UI thread).
    template <class F>
    auto query(F fn) const -> std::expected<std::invoke_result_t<F>, std::string>;

    // Runs fn on one of the shell's few async workers, in the order given; nothing waits for it.
    void spawn(std::function<void()> fn) const;

    // Runs the shell's clean-up before exit (the services are released), starts the program
    // file again with this process's arguments and ends this process with code 0. Returns
    // only when the new process could not be started; the host then runs on with its
    // services taken back (the instance lock, unless a later start took it in between).
    std::expected<void, std::string> restart() const;

    // The URL opener: hands an address to the system's default handler.
    std::expected<void, std::string> open_url(const std::string& url) const;

    const std::shared_ptr<AppCore>& core() const { return core_; }

private:
    void* state_of(std::type_index type) const;
    void* try_state_of(std::type_index type) const;
    std::shared_ptr<AppCore> core_;
};

inline constexpr const char* kLoopEndedText = "the event loop has ended";

template <class F>
auto App::query(F fn) const -> std::expected<std::invoke_result_t<F>, std::string> {
    using R = std::invoke_result_t<F>;
    if (is_ui_thread()) {
        if constexpr (std::is_void_v<R>) {
            fn();
            return {};
        } else {
            return fn();
        }
    }
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    bool posted = post([promise, fn = std::move(fn)]() mutable {
        if constexpr (std::is_void_v<R>) {
            fn();
            promise->set_value();
        } else {
            promise->set_value(fn());
        }
    });
    if (!posted) return std::unexpected(std::string(kLoopEndedText));
    promise.reset();  // a dropped task breaks the promise instead of hanging
    try {
        if constexpr (std::is_void_v<R>) {
            future.get();
            return {};
        } else {
            return future.get();
        }
    } catch (const std::future_error&) {
        return std::unexpected(std::string(kLoopEndedText));
    }
}

}  // namespace shell
