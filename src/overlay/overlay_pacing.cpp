/*
 * Runs a requested overlay toggle at once, or after sleeping out the interval on the calling
 * thread, or folds it into the toggle that is already sleeping.
 */
#include "overlay/overlay_pacing.h"

#include <thread>

namespace glimra {

void OverlayPacing::request(const std::function<void()>& toggle) {
    Clock::time_point due;
    {
        std::lock_guard lock(mutex_);
        if (waiting_) {
            flip_ = !flip_;
            return;
        }
        due = last_ + kOverlayInterval;
        if (Clock::now() >= due) {
            last_ = Clock::now();
            due = {};
        } else {
            waiting_ = true;
            flip_ = true;
        }
    }
    if (due != Clock::time_point{}) {
        std::this_thread::sleep_until(due);
        std::lock_guard lock(mutex_);
        waiting_ = false;
        const bool change = flip_;
        flip_ = false;
        // flip_ counts parity: the sleeper's own request and one more leave it false, so nothing
        // toggles.
        if (!change) return;
        last_ = Clock::now();
    }
    toggle();
}

}  // namespace glimra
