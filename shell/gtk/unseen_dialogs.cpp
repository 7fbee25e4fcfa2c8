#include "unseen_dialogs.h"

namespace shell::gtk {

namespace {

bool on_screen(GtkWidget* view) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(view);
    return GTK_IS_WINDOW(toplevel) && gtk_widget_is_visible(view);
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
    if (on_screen(GTK_WIDGET(view))) return FALSE;
    // Left unset, a confirm answers false and a prompt null; a leave-page question lets the
    // page go.
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    return TRUE;
}

}  // namespace

void answer_unseen_dialogs(WebKitWebView* view) {
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

}  // namespace shell::gtk
