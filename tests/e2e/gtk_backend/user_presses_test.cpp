// Which input events are presses of the user: one per key going down, button or touch begun;
// a key held while the focus goes and comes back stays the one press.
// (A held key in a real page is checked end to end by the program's hostile-page tests.)
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "user_presses.h"

namespace {

enum class Input { KeyDown, KeyUp, FocusOut, FocusIn, ButtonDown, DoubleClick, TouchBegin, TouchMove, TouchEnd };

struct Step {
    Input input;
    guint16 keycode = 0;
    // FocusIn: the keys down on the keyboard then; none when the keyboard cannot be asked.
    std::optional<std::set<guint16>> keyboard = std::nullopt;
};

GdkEvent* event_for(const Step& step) {
    switch (step.input) {
        case Input::KeyDown:
        case Input::KeyUp: {
            GdkEvent* event = gdk_event_new(step.input == Input::KeyDown ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
            event->key.hardware_keycode = step.keycode;
            return event;
        }
        case Input::FocusOut:
        case Input::FocusIn: {
            GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
            event->focus_change.in = step.input == Input::FocusIn;
            return event;
        }
        case Input::ButtonDown: return gdk_event_new(GDK_BUTTON_PRESS);
        case Input::DoubleClick: return gdk_event_new(GDK_2BUTTON_PRESS);
        case Input::TouchBegin: return gdk_event_new(GDK_TOUCH_BEGIN);
        case Input::TouchMove: return gdk_event_new(GDK_TOUCH_UPDATE);
        case Input::TouchEnd: return gdk_event_new(GDK_TOUCH_END);
    }
    return nullptr;
}

// The presses the steps make, as many requests would take them one after another.
int presses_after(const std::vector<Step>& steps) {
    std::optional<std::set<guint16>> keyboard;
    shell::gtk::UserPresses presses([&keyboard] { return keyboard; });
    int taken = 0;
    for (const Step& step : steps) {
        keyboard = step.keyboard;
        GdkEvent* event = event_for(step);
        presses.note(event);
        gdk_event_free(event);
        while (presses.take()) ++taken;
    }
    return taken;
}

TEST(UserPresses, RepeatsMovesExtraClickEventsAndHeldKeysAcrossFocusChangesAreNoPresses) {
    using enum Input;
    struct Case {
        std::string what;
        std::vector<Step> steps;
        int presses;
    };
    const Case cases[] = {
        {"a held key and its repeats", {{KeyDown, 38}, {KeyDown, 38}, {KeyDown, 38}, {KeyUp, 38}}, 1},
        {"three presses of a key", {{KeyDown, 38}, {KeyUp, 38}, {KeyDown, 38}, {KeyUp, 38}, {KeyDown, 38}, {KeyUp, 38}}, 3},
        {"two keys held together", {{KeyDown, 38}, {KeyDown, 39}, {KeyDown, 38}, {KeyDown, 39}}, 2},
        {"a key let go while the view had no focus", {{KeyDown, 38}, {FocusOut}, {FocusIn, 0, std::set<guint16>{}}, {KeyDown, 38}}, 2},
        {"a key held while the focus went and came back",
         {{KeyDown, 38}, {FocusOut}, {FocusIn, 0, std::set<guint16>{38}}, {KeyDown, 38}, {KeyDown, 38}, {KeyUp, 38}}, 1},
        {"a key held through many focus changes",
         {{KeyDown, 38}, {FocusOut}, {FocusIn, 0, std::set<guint16>{38}}, {KeyDown, 38}, {FocusOut},
          {FocusIn, 0, std::set<guint16>{38}}, {KeyDown, 38}}, 1},
        {"a repeat after the focus left, before it is back", {{KeyDown, 38}, {FocusOut}, {KeyDown, 38}}, 1},
        {"a key held down into the view from another window", {{FocusIn, 0, std::set<guint16>{38}}, {KeyDown, 38}}, 0},
        {"a key held into the view, let go and pressed again",
         {{FocusIn, 0, std::set<guint16>{38}}, {KeyDown, 38}, {KeyUp, 38}, {KeyDown, 38}}, 1},
        {"one key let go and one held while the view had no focus",
         {{KeyDown, 38}, {KeyDown, 39}, {FocusOut}, {FocusIn, 0, std::set<guint16>{39}}, {KeyDown, 38}, {KeyDown, 39}}, 3},
        {"a keyboard that cannot be asked keeps the keys held before",
         {{KeyDown, 38}, {FocusOut}, {FocusIn}, {KeyDown, 38}, {KeyUp, 38}, {KeyDown, 38}}, 2},
        {"a double click", {{ButtonDown}, {ButtonDown}, {DoubleClick}}, 2},
        {"a touch that moves", {{TouchBegin}, {TouchMove}, {TouchMove}, {TouchEnd}}, 1},
        {"releases alone", {{KeyUp, 38}, {TouchEnd}}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(presses_after(c.steps), c.presses) << c.what;
}

TEST(UserPresses, OnePressIsTakenOnce) {
    shell::gtk::UserPresses presses;
    EXPECT_FALSE(presses.take());
    GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
    presses.note(event);
    presses.note(event);
    gdk_event_free(event);
    EXPECT_TRUE(presses.take()) << "two presses before a request";
    EXPECT_FALSE(presses.take()) << "one request takes every press before it";
}

// A press counts while its window is in use: one still untaken when the view loses the focus
// is gone, so a page cannot keep it back for later.
TEST(UserPresses, APressNotTakenBeforeTheFocusLeavesIsGone) {
    shell::gtk::UserPresses presses([] { return std::optional<std::set<guint16>>(std::set<guint16>{}); });
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    GdkEvent* out = gdk_event_new(GDK_FOCUS_CHANGE);
    out->focus_change.in = FALSE;
    GdkEvent* in = gdk_event_new(GDK_FOCUS_CHANGE);
    in->focus_change.in = TRUE;
    presses.note(press);
    presses.note(out);
    presses.note(in);
    EXPECT_FALSE(presses.take()) << "the press before the focus left";
    presses.note(press);
    EXPECT_TRUE(presses.take()) << "a press after the focus came back";
    gdk_event_free(press);
    gdk_event_free(out);
    gdk_event_free(in);
}

}  // namespace
