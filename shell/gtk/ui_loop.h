#pragma once
// The UI thread's loop: the GLib main loop plus a queue of tasks posted from any thread.
#include <glib.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace shell::gtk {

class UiLoop {
public:
    UiLoop() = default;
    UiLoop(const UiLoop&) = delete;
    UiLoop& operator=(const UiLoop&) = delete;

    // The calling thread becomes the UI thread.
    void bind_to_current_thread();
    bool is_ui_thread() const;

    // on_ready runs first; tasks posted before or during it wait until it has returned.
    int run(const std::function<void()>& on_ready);
    bool quit(int code);
    // Thread-safe; false once the loop has ended, and the task is dropped unrun.
    bool post(std::function<void()> task);

private:
    enum class State { NotStarted, Starting, Running, Ended };

    static gboolean drain_cb(gpointer self);
    static gboolean quit_cb(gpointer self);
    void schedule_drain_locked();
    bool drain();

    mutable std::mutex mutex_;
    State state_ = State::NotStarted;
    std::deque<std::function<void()>> tasks_;
    guint drain_source_ = 0;
    guint quit_source_ = 0;
    int exit_code_ = 0;
    GMainLoop* loop_ = nullptr;
    std::atomic<std::thread::id> ui_thread_{};
};

}  // namespace shell::gtk
