/*
 * Converts the shell's plain icon and colour values into GTK's pixbuf, RGBA and CSS forms. It also
 * finds a monitor's scale factor, which to_logical and to_physical use to move between physical
 * and logical pixels.
 */
#include "gtk_convert.h"

#include <cstdio>

namespace shell::gtk {

GdkPixbuf* pixbuf_from_icon(const Icon& icon) {
    if (icon.width <= 0 || icon.height <= 0) return nullptr;
    const auto row = static_cast<std::size_t>(icon.width) * 4;
    // The pixels must be tightly packed RGBA, four bytes per pixel with no row padding: a 2x3 icon
    // needs exactly 24 bytes, and any other length gives null.
    if (icon.rgba.size() != row * static_cast<std::size_t>(icon.height)) return nullptr;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                  icon.height, static_cast<int>(row));
    // The pixbuf keeps its own reference to the copied bytes, so dropping ours here leaves the
    // pixels alive for the pixbuf's lifetime.
    g_bytes_unref(bytes);
    return pixbuf;
}

GdkRGBA to_gdk_rgba(const Rgba& colour) {
    return GdkRGBA{colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, colour.a / 255.0};
}

std::string background_css(const Rgba& colour) {
    char css[128];
    std::snprintf(css, sizeof css, "* { background-color: rgba(%u, %u, %u, %.4f); background-image: none; }",
                  unsigned{colour.r}, unsigned{colour.g}, unsigned{colour.b}, colour.a / 255.0);
    return css;
}

namespace {
int scale_of_monitor(GdkMonitor* monitor) {
    if (!monitor) return 1;
    int scale = gdk_monitor_get_scale_factor(monitor);
    return scale > 0 ? scale : 1;
}
}  // namespace

int scale_factor_of(GtkWidget* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    GdkDisplay* display = gtk_widget_get_display(window);
    // A realized window uses the monitor it is on; otherwise it falls back to the widget's own
    // factor, and a non-positive factor becomes 1.
    if (gdk_window && display) return scale_of_monitor(gdk_display_get_monitor_at_window(display, gdk_window));
    int scale = gtk_widget_get_scale_factor(window);
    return scale > 0 ? scale : 1;
}

int scale_factor_at(int physical_x, int physical_y) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return 1;
    // Monitor geometry is logical; with mixed scales this is the best guess before placing.
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, physical_x, physical_y);
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    return scale_of_monitor(monitor);
}

// Integer division truncates, so 1001 physical pixels at scale 2 give 500. A scale of 1 or less
// leaves the value unchanged.
int to_logical(int physical, int scale) { return scale > 1 ? physical / scale : physical; }
int to_physical(int logical, int scale) { return scale > 1 ? logical * scale : logical; }

}  // namespace shell::gtk
