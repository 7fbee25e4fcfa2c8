/*
 * Describes and builds the launcher's main window, and brings it forward, building it first when
 * it is missing.
 */
#include "windows/main_window.h"

#include "data/settings_file.h"
#include "windows/link_policy.h"
#include "windows/window_labels.h"

namespace glimra {

namespace {
constexpr shell::Rgba kInk{13, 20, 24, 255};
}

shell::WindowSpec main_window_spec(const shell::App& app, bool fullscreen) {
    shell::WindowSpec spec;
    spec.label = std::string(kMainLabel);
    spec.content = shell::WindowContent::app("index.html");
    spec.title = "GLIMRA";
    spec.inner_size = {1280, 800};
    // The window can be shrunk to no less than 900 by 600.
    spec.min_inner_size = shell::LogicalSize{900, 600};
    spec.centered = true;
    spec.theme = shell::Theme::Dark;
    spec.window_background = kInk;
    spec.webview_background = kInk;
    // When the window is built, this value comes from the saved setting read in build_main_window.
    spec.fullscreen = fullscreen;
    // Every new-window request is refused; one the user made opens in the browser.
    spec.on_new_window = [app](const shell::NewWindowRequest& request) {
        return external_link_policy(app, request);
    };
    return spec;
}

std::expected<shell::Window, std::string> build_main_window(const shell::App& app,
                                                            shell::PageLoadHandler on_page_load) {
    auto spec = main_window_spec(app, saved_fullscreen(app.context().identifier));
    spec.on_page_load = std::move(on_page_load);
    return app.build_window(spec);
}

void show_main_window(const shell::App& app) {
    auto window = app.window(std::string(kMainLabel));
    if (!window) {
        // A missing window is rebuilt from the saved settings; if that fails, the call does
        // nothing.
        auto built = build_main_window(app);
        if (!built) return;
        window = *built;
    }
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
}

}  // namespace glimra
