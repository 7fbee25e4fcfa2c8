#pragma once
// Small conversions between the shell's plain types and GTK's.
#include <gtk/gtk.h>

#include <string>

#include "shell/window_spec.h"

namespace shell::gtk {

// A new pixbuf holding a copy of the icon's pixels, or null when the icon is malformed.
GdkPixbuf* pixbuf_from_icon(const Icon& icon);

GdkRGBA to_gdk_rgba(const Rgba& colour);

// CSS that paints a widget's own background in the colour.
std::string background_css(const Rgba& colour);

// The scale factor (physical pixels per logical pixel) of the monitor that holds the
// window, or of the monitor at the point when the window is not placed yet.
int scale_factor_of(GtkWidget* window);
int scale_factor_at(int physical_x, int physical_y);

// Physical pixels to logical ones and back, with the given scale.
int to_logical(int physical, int scale);
int to_physical(int logical, int scale);

}  // namespace shell::gtk
