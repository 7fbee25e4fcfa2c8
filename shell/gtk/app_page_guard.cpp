/*
 * Tells whether a URI uses the app's scheme, and ignores navigation decisions that lead there;
 * decisions of any other type pass untouched.
 */
#include "app_page_guard.h"

#include "shell/context.h"

namespace shell::gtk {

// A null URI skips g_uri_peek_scheme and reaches g_strcmp0 as a null scheme.
bool is_app_page(const char* uri) { return g_strcmp0(uri ? g_uri_peek_scheme(uri) : nullptr, kAppScheme) == 0; }

bool refuse_app_page(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    // Navigation actions cover the top frame and every frame alike.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return false;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (!request || !is_app_page(webkit_uri_request_get_uri(request))) return false;
    webkit_policy_decision_ignore(decision);
    return true;
}

}  // namespace shell::gtk
