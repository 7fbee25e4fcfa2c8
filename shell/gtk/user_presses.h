#pragma once
// The user's own presses in one web view, which tell a request the user made from one that
// script alone made. A press is a key going down that was not down already, a mouse button
// going down, or a touch beginning: a held key's repeats, a double click's extra event and a
// touch's moves are none. A key held while the view lost and got back the focus is still
// the press it was; a press not taken when the view loses the focus is dropped.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "keyboard_state.h"

namespace shell::gtk {

class UserPresses {
public:
    // keyboard: the keys down at this moment, or none when that cannot be told.
    explicit UserPresses(std::function<std::optional<std::set<guint16>>()> keyboard = keys_down_now)
        : keyboard_(std::move(keyboard)) {}

    // Notes one input event of the view; every other event is left alone.
    void note(const GdkEvent* event);
    // True at most once per press: the first request after a press takes it.
    bool take();

private:
    std::function<std::optional<std::set<guint16>>()> keyboard_;
    std::set<guint16> keys_down_;  // hardware key codes
    unsigned long presses_ = 0;
    unsigned long taken_ = 0;
};

}  // namespace shell::gtk
