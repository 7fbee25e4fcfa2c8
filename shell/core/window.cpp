/*
 * Window names a window by its label and hands each operation to the backend through App::query,
 * returning the backend's value or an error text. Each method copies the label and its arguments
 * into a lambda, so the queued call refers to no member of the Window and to none of the caller's
 * values. Getters and setters share one path: run_on_ui collapses the query's own failure and the
 * backend's failure into a single expected.
 */
#include "shell/app.h"
#include "shell/app_core.h"

namespace shell {

Window::Window(std::shared_ptr<AppCore> core, std::string label)
    : core_(std::move(core)), label_(std::move(label)) {}

namespace {

// Runs one backend call for this window on the UI thread and flattens the two error layers.
template <class Op>
auto run_on_ui(const std::shared_ptr<AppCore>& core, Op op) -> std::invoke_result_t<Op, Backend&> {
    // The lambda holds its own copy of core, which keeps the AppCore alive for as long as the
    // lambda exists.
    auto result = App(core).query([core, op = std::move(op)]() mutable { return op(core->backend()); });
    // result.error() is the failure of the query itself; a backend failure arrives inside *result,
    // which already has the return type and is passed on as it stands.
    if (!result) return std::unexpected(result.error());
    return std::move(*result);
}

}  // namespace

// The lambda captures label_ by value and passes it first; __VA_OPT__ adds the comma only when
// further arguments are given, so SHELL_WINDOW_OP(show) calls b.show(label).
#define SHELL_WINDOW_OP(name, ...) \
    run_on_ui(core_, [label = label_](Backend& b) { return b.name(label __VA_OPT__(, ) __VA_ARGS__); })

std::expected<void, std::string> Window::show() const { return SHELL_WINDOW_OP(show); }
std::expected<void, std::string> Window::hide() const { return SHELL_WINDOW_OP(hide); }
std::expected<void, std::string> Window::set_focus() const { return SHELL_WINDOW_OP(set_focus); }
std::expected<void, std::string> Window::unminimize() const { return SHELL_WINDOW_OP(unminimize); }
std::expected<void, std::string> Window::close() const { return SHELL_WINDOW_OP(close); }
std::expected<void, std::string> Window::maximize() const { return SHELL_WINDOW_OP(maximize); }

// Methods with arguments spell the lambda out so each argument is captured by value alongside the
// label.
std::expected<void, std::string> Window::set_fullscreen(bool on) const {
    return run_on_ui(core_, [label = label_, on](Backend& b) { return b.set_fullscreen(label, on); });
}
std::expected<void, std::string> Window::set_always_on_top(bool on) const {
    return run_on_ui(core_, [label = label_, on](Backend& b) { return b.set_always_on_top(label, on); });
}
std::expected<void, std::string> Window::set_outer_position(PhysicalPosition position) const {
    return run_on_ui(core_,
                     [label = label_, position](Backend& b) { return b.set_outer_position(label, position); });
}
std::expected<void, std::string> Window::set_outer_size(PhysicalSize size) const {
    return run_on_ui(core_, [label = label_, size](Backend& b) { return b.set_outer_size(label, size); });
}
std::expected<void, std::string> Window::navigate(const std::string& url) const {
    return run_on_ui(core_, [label = label_, url](Backend& b) { return b.navigate(label, url); });
}
std::expected<void, std::string> Window::eval(const std::string& script) const {
    return run_on_ui(core_, [label = label_, script](Backend& b) { return b.eval(label, script); });
}

std::expected<bool, std::string> Window::is_visible() const { return SHELL_WINDOW_OP(is_visible); }
std::expected<bool, std::string> Window::is_focused() const { return SHELL_WINDOW_OP(is_focused); }
std::expected<bool, std::string> Window::is_fullscreen() const { return SHELL_WINDOW_OP(is_fullscreen); }
std::expected<bool, std::string> Window::is_minimized() const { return SHELL_WINDOW_OP(is_minimized); }
std::expected<bool, std::string> Window::take_user_press() const { return SHELL_WINDOW_OP(take_user_press); }
std::expected<PhysicalPosition, std::string> Window::outer_position() const {
    return SHELL_WINDOW_OP(outer_position);
}
std::expected<PhysicalSize, std::string> Window::outer_size() const { return SHELL_WINDOW_OP(outer_size); }
std::expected<std::string, std::string> Window::url() const { return SHELL_WINDOW_OP(url); }

#undef SHELL_WINDOW_OP

}  // namespace shell
