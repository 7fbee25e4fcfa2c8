#pragma once
// Windows that pages open by script (or by a new-tab link the page keeps). The engine
// tells the requested address at once but the window features only when the new page
// is ready to show, so the new view is made detached, its loads held, and the window's
// new-window handler asked then. An allowed request becomes the engine's own pop-up in a
// plain GTK window: no label, no host scripts, no bridge, unknown to the shell.
#include <webkit2/webkit2.h>

#include "shell/window_spec.h"

namespace shell::gtk {

class WebEngine;

// The answer to a web view's "create" signal: the detached view, or null to refuse.
GtkWidget* begin_new_window(WebKitWebView* opener, WebKitNavigationAction* action,
                            NewWindowHandler decide, const WebEngine& engine);

}  // namespace shell::gtk
