#pragma once
// The app's own pages show only in the windows built for them. A window or pop-up that shows
// outside content refuses every navigation to them, of its top frame and of each of its
// frames: a page there must not dress itself up as the launcher.
#include <webkit2/webkit2.h>

namespace shell::gtk {

bool is_app_page(const char* uri);

// Ignores the decision when it is a navigation to one of the app's pages; true then.
bool refuse_app_page(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

}  // namespace shell::gtk
