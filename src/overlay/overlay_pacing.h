#pragma once
// Toggles of the overlay come at most once per interval: one asked while the last is recent
// waits for the interval to end, and those asked while it waits count with it, so that the
// last one asked wins (an even number of them changes nothing).
#include <chrono>
#include <functional>
#include <mutex>

namespace glimra {

// The shortest time between two toggles of the overlay.
inline constexpr std::chrono::milliseconds kOverlayInterval{500};

// Shared state.
class OverlayPacing {
public:
    // On a worker thread: runs toggle now, or after the wait on this thread, or leaves it to
    // the toggle that waits already.
    void request(const std::function<void()>& toggle);

private:
    using Clock = std::chrono::steady_clock;
    std::mutex mutex_;
    bool waiting_ = false;
    bool flip_ = false;  // an odd number of toggles asked since the wait began
    Clock::time_point last_{};
};

}  // namespace glimra
