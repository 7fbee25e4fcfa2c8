#pragma once
// Which keys are down on the keyboard at this moment, whichever window has the focus.
#include <glib.h>

#include <optional>
#include <set>

namespace shell::gtk {

// Hardware key codes; none when the display cannot say (only X11 can be asked).
std::optional<std::set<guint16>> keys_down_now();

}  // namespace shell::gtk
