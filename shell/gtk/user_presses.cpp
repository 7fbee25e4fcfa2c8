#include "user_presses.h"

namespace shell::gtk {

void UserPresses::note(const GdkEvent* event) {
    switch (event->type) {
        case GDK_KEY_PRESS:
            if (keys_down_.insert(event->key.hardware_keycode).second) ++presses_;
            break;
        case GDK_KEY_RELEASE:
            keys_down_.erase(event->key.hardware_keycode);
            break;
        case GDK_FOCUS_CHANGE:
            // Without the focus the view hears of no key, so it asks the keyboard when the
            // focus is back: a key still down is no new press, its repeats included, and a
            // key let go meanwhile is down no more. Where the keyboard cannot be asked, the
            // keys down before stay down until the view sees them go up: one press missed
            // is better than a page's repeats taken for presses.
            if (event->focus_change.in) {
                if (auto down = keyboard_ ? keyboard_() : std::nullopt) keys_down_ = std::move(*down);
            } else {
                // A press counts while its window is the one in use: one the page kept back
                // until the player looked elsewhere is none.
                taken_ = presses_;
            }
            break;
        case GDK_BUTTON_PRESS:
        case GDK_TOUCH_BEGIN:
            ++presses_;
            break;
        default:
            break;
    }
}

bool UserPresses::take() {
    if (presses_ == taken_) return false;
    taken_ = presses_;
    return true;
}

}  // namespace shell::gtk
