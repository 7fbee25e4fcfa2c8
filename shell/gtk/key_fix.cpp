/*
 * Hooks the web view's key press and release signals so that ISO_Left_Tab reaches the engine as
 * Tab with Shift.
 */
#include "key_fix.h"

namespace shell::gtk {

namespace {
gboolean on_key_event(GtkWidget*, GdkEventKey* event, gpointer) {
    if (event->keyval == GDK_KEY_ISO_Left_Tab) {
        event->keyval = GDK_KEY_Tab;
        // Shift is ORed into the existing state, so any other held modifiers stay set.
        event->state = static_cast<GdkModifierType>(event->state | GDK_SHIFT_MASK);
    }
    return FALSE;  // the engine handles the (mended) event as usual
}
}  // namespace

void mend_shift_tab(GtkWidget* web_view) {
    g_signal_connect(web_view, "key-press-event", G_CALLBACK(on_key_event), nullptr);
    g_signal_connect(web_view, "key-release-event", G_CALLBACK(on_key_event), nullptr);
}

}  // namespace shell::gtk
