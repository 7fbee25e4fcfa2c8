#pragma once
#include "shell/app.h"

namespace glimra {

// Ends the host when the last main or game window goes, and keeps rooms, the overlay and
// the active game in step with the game windows.
void handle_window_event(const shell::App& app, const shell::Window& window, const shell::WindowEvent& event);

}  // namespace glimra
