#pragma once
#include <gtk/gtk.h>

namespace shell::gtk {

// GTK reports Shift+Tab as ISO_Left_Tab, which WebKitGTK hands the page as key
// "Unidentified". Rewrites such key events on the web view to Tab with Shift held, before
// the engine sees them, so pages see key "Tab" with shiftKey.
void mend_shift_tab(GtkWidget* web_view);

}  // namespace shell::gtk
