#pragma once
// What the web engine may do for the pages of each kind of view, for every signal of the
// engine that a page can cause: one table, read side by side, and connected for every view
// from here. A signal that the engine gains later has no row, and a test says so.
#include <webkit2/webkit2.h>

#include <span>

#include "shell/window_spec.h"

namespace shell::gtk {

// The kinds of view: a window's role, and the engine pop-ups of outside windows.
enum class ViewKind { OwnPage, OwnOverlay, OutsideApp, Popup, SignIn };

enum class SignalDecision {
    Engine,  // the engine's own handling is sound: it shows nothing, or only at the user's
             // press and inside the view
    Window,  // handled by the view's own code (the row says where)
    Refuse,  // declined at once: nothing shown, nothing asked, the page goes on
    PointerLockOnly,  // permission requests: all declined but holding the pointer, and that
                      // only while the view's window is the one in use
    Reload,  // the page loads again, a few times at most, then the window closes
    Close,   // the window closes
};

struct SignalRow {
    const char* type;  // the GObject type that has the signal
    const char* signal;
    SignalDecision own_page, own_overlay, outside_app, popup, sign_in;
    const char* why;
};

std::span<const SignalRow> engine_signal_table();
SignalDecision decision_for(const SignalRow& row, ViewKind kind);
ViewKind view_kind_of(const WindowSpec& spec);

// Connects the table's refusals and what a page whose web process ends does.
void connect_engine_signals(WebKitWebView* view, ViewKind kind);

}  // namespace shell::gtk
