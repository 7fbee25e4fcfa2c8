/*
 * Holds a window's dark or light preference until its first load ends or a timer fires, then
 * applies it to the default GTK settings from a low-priority idle callback.
 */
#include "deferred_theme.h"

#include <gtk/gtk.h>

namespace shell::gtk {

namespace {

// Setting the theme the application already has changes nothing.
void apply(Theme theme) {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    const gboolean dark = theme == Theme::Dark;
    gboolean current = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
    if (current != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

}  // namespace

DeferredTheme::~DeferredTheme() {
    // A pending limit would otherwise call back into a destroyed object.
    if (limit_source_) g_source_remove(limit_source_);
}

void DeferredTheme::hold(Theme theme) {
    // While a theme is held, a second hold changes nothing.
    if (theme == Theme::System || theme_ != Theme::System) return;
    theme_ = theme;
    limit_source_ = g_timeout_add(static_cast<guint>(kThemeLimit.count()), [](gpointer self) -> gboolean {
        auto* held = static_cast<DeferredTheme*>(self);
        held->limit_source_ = 0;
        held->release();
        return G_SOURCE_REMOVE;
    }, this);
}

void DeferredTheme::page_loaded() {
    if (limit_source_) {
        g_source_remove(limit_source_);
        limit_source_ = 0;
    }
    release();
}

// Once per window; the idle callback outlives the window, so it carries the theme itself.
void DeferredTheme::release() {
    if (theme_ == Theme::System) return;
    // Low priority lets pending drawing and events run before the restyle.
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer wanted) -> gboolean {
            apply(static_cast<Theme>(GPOINTER_TO_INT(wanted)));
            return G_SOURCE_REMOVE;
        },
        GINT_TO_POINTER(static_cast<int>(theme_)), nullptr);
    // Back to System, so a later page_loaded or limit finds nothing to release.
    theme_ = Theme::System;
}

}  // namespace shell::gtk
