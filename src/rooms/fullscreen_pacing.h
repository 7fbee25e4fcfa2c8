#pragma once
// A game page may ask for fullscreen as often as it likes; the window manager sees a change
// only when the state differs from the window's, and at most one change per interval. A
// request in between waits for the interval to end, and the last one waiting wins.
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "shell/app.h"

namespace glimra {

// The shortest time between two fullscreen changes of one window.
inline constexpr std::chrono::milliseconds kFullscreenInterval{500};

// Shared state, per window label.
class FullscreenPacing {
public:
    // Asks for the window's fullscreen state (off also maximizes); any thread.
    void request(const shell::App& app, const std::string& label, bool on);
    // The window is gone: what waited for it is dropped.
    void forget(const std::string& label);

private:
    using Clock = std::chrono::steady_clock;
    struct Pace {
        bool wanted = false;
        bool waiting = false;  // a later change is due
        // The state this pacer last asked of the window, if any.
        std::optional<bool> asked;
        Clock::time_point last_change{};
    };
    void apply(const shell::App& app, const std::string& label);

    std::mutex mutex_;
    std::map<std::string, Pace> windows_;
};

}  // namespace glimra
