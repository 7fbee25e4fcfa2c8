#pragma once
#include <expected>
#include <string>

#include "shell/app.h"

namespace glimra {

// Builds window main with the launcher page; fails when main exists or the view cannot be made.
// on_page_load hears that window's page loads begin and finish.
std::expected<shell::Window, std::string> build_main_window(const shell::App& app,
                                                            shell::PageLoadHandler on_page_load = {});

// Brings main to the front from any thread, building it again when it was closed. Never fails.
void show_main_window(const shell::App& app);

shell::WindowSpec main_window_spec(const shell::App& app, bool fullscreen);

}  // namespace glimra
