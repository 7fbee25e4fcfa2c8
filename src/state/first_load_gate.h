#pragma once
// Work that must not compete with the launcher page's first load waits on this gate: the pad
// library (starting it may start a D-Bus session) and the update task (it loads the HTTPS
// stack and asks the network). Each waiter also has a limit, so nothing waits for ever on a
// page that never finishes loading.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace glimra {

// Opened once, from any thread; waiters on any thread.
class FirstLoadGate {
public:
    void open() {
        {
            std::lock_guard hold(lock_);
            open_ = true;
        }
        opened_.notify_all();
    }
    // Returns once the gate is open, the limit has passed or stop is requested; true when it
    // was opened.
    bool wait(std::chrono::milliseconds limit, std::stop_token stop = {}) {
        std::unique_lock hold(lock_);
        return opened_.wait_for(hold, stop, limit, [this] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable_any opened_;
    bool open_ = false;
};

}  // namespace glimra
