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
            // A key let go while the view had no focus sends it no release.
            if (!event->focus_change.in) keys_down_.clear();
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
