/*
 * Asks the X server for its 256-bit keymap and turns each set bit into a key code; other displays
 * answer none.
 */
#include "keyboard_state.h"

#include <gdk/gdkx.h>

namespace shell::gtk {

std::optional<std::set<guint16>> keys_down_now() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
    char bits[32] = {};
    XQueryKeymap(gdk_x11_display_get_xdisplay(display), bits);
    std::set<guint16> down;
    // Key code n is bit n%8 of byte n/8; for example, code 10 is bit 2 of byte 1.
    for (int code = 0; code < 256; ++code)
        if (bits[code / 8] & (1 << (code % 8))) down.insert(static_cast<guint16>(code));
    return down;
}

}  // namespace shell::gtk
