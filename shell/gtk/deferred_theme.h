#pragma once
// A window's theme, switched once its first page has loaded.
//
// The theme is the application's, and switching it restyles every window, which redraws the
// web views. A web view drawn after its web process has started but before that process has
// painted makes the engine wait, on the UI thread, for a paint the process cannot make until
// the UI thread answers it: half a second lost at start. So the switch waits for the window's
// first load to end, or for kThemeLimit, whichever comes first.
#include <glib.h>

#include <chrono>

#include "shell/window_spec.h"

namespace shell::gtk {

inline constexpr std::chrono::milliseconds kThemeLimit{3000};

class DeferredTheme {
public:
    DeferredTheme() = default;
    ~DeferredTheme();
    DeferredTheme(const DeferredTheme&) = delete;
    DeferredTheme& operator=(const DeferredTheme&) = delete;

    // Holds the theme (nothing for Theme::System) and starts the limit. UI thread only.
    void hold(Theme theme);
    // The window's load has ended: the theme goes on once the UI thread is idle.
    void page_loaded();

private:
    void release();

    Theme theme_ = Theme::System;
    guint limit_source_ = 0;
};

}  // namespace shell::gtk
