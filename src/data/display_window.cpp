/*
 * Binds the set_display command to the running app: it finds the identifier's user data and hands
 * the file half a callback that switches the main window.
 */
#include "data/display_window.h"

#include "data/data_commands.h"

namespace glimra {

void match_main_fullscreen(const shell::App& app, bool fullscreen) {
    if (auto main = app.window("main")) (void)main->set_fullscreen(fullscreen);
}

std::expected<shell::Json, std::string> set_display(const shell::App& app, bool fullscreen) {
    return set_display(user_data(app.context().identifier), fullscreen,
                       [&app](bool on) { match_main_fullscreen(app, on); });
}

}  // namespace glimra
