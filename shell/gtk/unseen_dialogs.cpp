#include "unseen_dialogs.h"

#include "popup_family.h"

namespace shell::gtk {

namespace {

bool on_screen(GtkWidget* view) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(view);
    return GTK_IS_WINDOW(toplevel) && gtk_widget_is_visible(view);
}

bool in_use(GtkWidget* view) {
    if (!on_screen(view)) return false;
    GtkWidget* toplevel = gtk_widget_get_toplevel(view);
    GdkWindow* window = gtk_widget_get_window(toplevel);
    if (!window || !gtk_widget_get_mapped(toplevel)) return false;
    if (gdk_window_get_state(window) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) return false;
    // A window the user moved away from (a click into the game) may well lie under it now.
    return gtk_window_is_active(GTK_WINDOW(toplevel));
}

gboolean answer_cancelled(WebKitScriptDialog* dialog) {
    // Left unset, a confirm answers false and a prompt null; a leave-page question lets the
    // page go.
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    return TRUE;
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
    if (on_screen(GTK_WIDGET(view))) return FALSE;
    return answer_cancelled(dialog);
}

// While its dialog shows, the pop-up stands over its host window as the window manager keeps
// a window's own dialogs: a click into a fullscreen game must not hide what the game waits for.
struct HeldAbove {
    GWeakRef popup;
};

void release_above(gpointer data, GObject*) {
    auto* held = static_cast<HeldAbove*>(data);
    if (auto* popup = static_cast<GtkWindow*>(g_weak_ref_get(&held->popup))) {
        gtk_window_set_transient_for(popup, nullptr);
        g_object_unref(popup);
    }
    g_weak_ref_clear(&held->popup);
    delete held;
}

bool is_web_view(GtkWidget* widget) {
    const GType base = g_type_from_name("WebKitWebViewBase");
    return base && g_type_is_a(G_OBJECT_TYPE(widget), base);
}

// The engine adds the dialog to the view as a child of its own once the signal is handled;
// the hold ends when that child goes. An attached inspector is a web view, not a dialog.
gboolean watch_dialog(gpointer data) {
    auto* held = static_cast<HeldAbove*>(data);
    auto* popup = static_cast<GtkWindow*>(g_weak_ref_get(&held->popup));
    GtkWidget* dialog = nullptr;
    if (popup) {
        GtkWidget* view = gtk_bin_get_child(GTK_BIN(popup));
        if (view && GTK_IS_CONTAINER(view))
            gtk_container_forall(
                GTK_CONTAINER(view),
                [](GtkWidget* child, gpointer found) {
                    if (!is_web_view(child)) *static_cast<GtkWidget**>(found) = child;
                },
                &dialog);
        g_object_unref(popup);
    }
    if (dialog)
        g_object_weak_ref(G_OBJECT(dialog), release_above, held);
    else
        release_above(held, nullptr);
    return G_SOURCE_REMOVE;
}

void hold_above_host(GtkWidget* view, GtkWindow* host) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(view);
    if (!host || !GTK_IS_WINDOW(toplevel) || GTK_WINDOW(toplevel) == host) return;
    if (gtk_window_get_transient_for(GTK_WINDOW(toplevel)) == host) return;  // held already
    gtk_window_set_transient_for(GTK_WINDOW(toplevel), host);
    auto* held = new HeldAbove;
    g_weak_ref_init(&held->popup, toplevel);
    g_idle_add(watch_dialog, held);
}

gboolean on_popup_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
    if (!in_use(GTK_WIDGET(view))) return answer_cancelled(dialog);
    if (const auto family = static_cast<std::weak_ptr<PopupFamily>*>(data)->lock())
        hold_above_host(GTK_WIDGET(view), family->window());
    return FALSE;
}

}  // namespace

void answer_unseen_dialogs(WebKitWebView* view) {
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

void answer_dialogs_out_of_use(WebKitWebView* view, const std::shared_ptr<PopupFamily>& family) {
    g_signal_connect_data(
        view, "script-dialog", G_CALLBACK(on_popup_dialog), new std::weak_ptr<PopupFamily>(family),
        [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<PopupFamily>*>(data); },
        static_cast<GConnectFlags>(0));
}

}  // namespace shell::gtk
