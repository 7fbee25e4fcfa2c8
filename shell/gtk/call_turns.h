#pragma once
// The pages' calls, served one window at a time in turn. A page that fires calls as fast as
// they are answered would otherwise hold the UI thread for all of them before another window's
// call comes up; in turns, another window's call waits for at most one call of each window.
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>

namespace shell::gtk {

class CallTurns {
public:
    using WindowId = std::uint64_t;
    using Call = std::function<void()>;

    // wake: asks for serve_round to run soon; called when a call comes while none waits.
    explicit CallTurns(std::function<void()> wake) : wake_(std::move(wake)) {}

    // A number no other window of this process has had.
    WindowId new_window() { return ++last_id_; }

    void push(WindowId window, Call call);
    // Runs the first waiting call of each window that has one, windows in turn; a call may
    // push or forget. True while calls still wait.
    bool serve_round();
    // The window is gone: its waiting calls are dropped unrun.
    void forget(WindowId window);
    bool empty() const { return queues_.empty(); }

private:
    std::function<void()> wake_;
    WindowId last_id_ = 0;
    std::map<WindowId, std::deque<Call>> queues_;
    std::list<WindowId> order_;  // windows with waiting calls, next to be served first
};

}  // namespace shell::gtk
