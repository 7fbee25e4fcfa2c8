#pragma once
#include <optional>
#include <string>

#include "shell/app.h"

namespace glimra {

void set_active_game(const shell::App& app, const std::string& label);
// The open window whose label ActiveGame holds; none for the empty text or a closed window.
std::optional<shell::Window> active_game_window(const shell::App& app);

}  // namespace glimra
