#pragma once
// Engine pop-ups inherit their opener's page scripts (WebKitGTK gives a related view the
// opener's user content), so every host script is gated: in a page marked as a pop-up it
// stops at once. The gate goes after the script's directive prologue, so a leading
// "use strict" keeps its meaning, and the script stays top-level code.
#include <string>
#include <string_view>

namespace shell::gtk {

std::string gate_for_popups(std::string_view source);

}  // namespace shell::gtk
