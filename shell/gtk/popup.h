#pragma once
// Windows that pages open by script (or by a new-tab link the page keeps). The engine asks
// for the new view at once and tells the window features it took only when the new page is
// ready to show. So the window's new-window handler is asked at once, with the features the
// page's window.open gave (as the web process reported them just before); a refused request
// gets no view. An allowed one gets a detached view whose loads are held until the engine's
// own features confirm the size. It becomes the engine's own pop-up in a plain GTK window:
// no label, no host scripts, no bridge, unknown to the shell. Pop-ups belong to the family
// of the host window they came from, which bounds them.
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "popup_family.h"
#include "shell/window_spec.h"

namespace shell::gtk {

class WebEngine;

// What the web process said of the page's window.open under way.
struct OpenCall {
    std::string features;    // the features text as the page gave it
    bool activated = false;  // the page held the user's transient activation
};

// The answer to a web view's "create" signal: the detached view, or null to refuse.
// open: none for a link or a form; user_gesture: the user's own action made the request.
GtkWidget* begin_new_window(WebKitWebView* opener, WebKitNavigationAction* action,
                            const std::optional<OpenCall>& open, bool user_gesture, NewWindowHandler decide,
                            const std::shared_ptr<PopupFamily>& family);

// Whether an engine pop-up may show this address: web pages (and an empty window), never a
// script address, inline data, a local file or the app's own pages.
bool popup_may_show(const std::string& url);

}  // namespace shell::gtk
