#include "main/host_setup.h"

#include <memory>
#include <system_error>
#include <thread>

#include "commands/command_dispatch.h"
#include "gamepad/gamepad_thread.h"
#include "main/fatal.h"
#include "state/shared_state.h"
#include "updates/self_update.h"
#include "windows/main_window.h"
#include "events/window_events.h"

namespace glimra {

void register_host(shell::Builder& builder) {
    builder.single_instance(on_second_instance)
        .url_opener()
        .updater()
        .manage_default<ActiveGame>()
        .manage_default<Rooms>()
        .on_window_event(handle_window_event)
        .on_command(command_dispatch)
        .setup(app_setup);
}

std::expected<void, std::string> app_setup(const shell::App& app) {
    // The pads start after the launcher page's first load, which they must not slow down.
    auto pad_gate = std::make_shared<PadStartGate>();
    auto main_window = build_main_window(app, [pad_gate](const std::string&, shell::PageLoadStage stage) {
        if (stage == shell::PageLoadStage::Finished) pad_gate->open();
    });
    if (!main_window) return std::unexpected(main_window.error());
    try {
        std::thread(gamepad_thread, app, pad_gate).detach();
    } catch (const std::system_error& error) {
        fatal(std::string("the gamepad thread cannot start: ") + error.what());
    }
    app.spawn([app] { self_update(app); });
    return {};
}

void on_second_instance(const shell::App& app, const std::vector<std::string>&, const std::string&) {
    show_main_window(app);
}

}  // namespace glimra
