#pragma once
// The window half of set_display: kept apart so the file half builds without the shell.
#include <expected>
#include <string>

#include "data/user_data.h"
#include "shell/app.h"

namespace glimra {

// Puts the `main` window in or out of fullscreen; a missing window or a refusal is ignored.
void match_main_fullscreen(const shell::App& app, bool fullscreen);

// The set_display command: save the choice, then switch the main window.
std::expected<shell::Json, std::string> set_display(const shell::App& app, bool fullscreen);

}  // namespace glimra
