#include "rooms/fullscreen_pacing.h"

#include <memory>
#include <system_error>
#include <thread>


namespace glimra {

void FullscreenPacing::request(const shell::App& app, const std::string& label, bool on) {
    Clock::time_point due;
    {
        std::lock_guard lock(mutex_);
        Pace& pace = windows_[label];
        pace.wanted = on;
        if (pace.waiting) return;  // the change that is due takes this state
        due = pace.last_change + kFullscreenInterval;
        if (Clock::now() < due) pace.waiting = true;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
    if (wait.count() <= 0) {
        apply(app, label);
        return;
    }
    // The wait is short and there is at most one per window; it holds the app only weakly,
    // so a wait that outlives the app ends quietly.
    std::weak_ptr<shell::AppCore> core = app.core();
    auto later = [this, core, label, wait] {
        std::this_thread::sleep_for(wait);
        if (auto alive = core.lock()) {
            shell::App app(alive);
            if (!app.post([this, app, label] { apply(app, label); })) forget(label);
        }
    };
    try {
        std::thread(later).detach();
    } catch (const std::system_error&) {
        apply(app, label);  // no thread to wait in: the change goes now rather than never
    }
}

void FullscreenPacing::forget(const std::string& label) {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
}

void FullscreenPacing::apply(const shell::App& app, const std::string& label) {
    bool on = false;
    std::optional<bool> asked;
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return;  // the window went meanwhile
        it->second.waiting = false;
        on = it->second.wanted;
        asked = it->second.asked;
    }
    auto window = app.window(label);
    if (!window) {
        forget(label);
        return;
    }
    // Only a change of state reaches the window manager. The state it reports may be one
    // change behind on a busy machine: what was last asked of it otherwise is never skipped.
    auto current = window->is_fullscreen();
    if (current && *current == on && (!asked || *asked == on)) return;
    (void)window->set_fullscreen(on);
    if (!on) (void)window->maximize();
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(label); it != windows_.end()) {
        it->second.last_change = Clock::now();
        it->second.asked = on;
    }
}

}  // namespace glimra
