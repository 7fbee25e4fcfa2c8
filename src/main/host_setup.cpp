/*
 * Wires the host into the shell builder: single instance, managed state, window and command
 * handlers, and a setup step. Setup builds the main window, whose finished page load opens the
 * gamepad gate and confirms an awaiting tree once. It then starts the gamepad thread and spawns
 * the update task. A second launch just shows the main window.
 */
#include "main/host_setup.h"

#include <memory>
#include <mutex>
#include <system_error>

#include "commands/command_dispatch.h"
#include "events/window_events.h"
#include "gamepad/gamepad_thread.h"
#include "main/fatal.h"
#include "rooms/fullscreen_pacing.h"
#include "shell/platform/program_file.h"
#include "state/first_load_gate.h"
#include "overlay/overlay_pacing.h"
#include "state/shared_state.h"
#include "updates/self_update.h"
#include "windows/main_window.h"

namespace glimra {

void register_host(shell::Builder& builder, UpdateStart update) {
    builder.single_instance(on_second_instance)
        .url_opener()
        .updater()
        .manage_default<ActiveGame>()
        .manage_default<Rooms>()
        .manage_default<FullscreenPacing>()
        .manage_default<OverlayPacing>()
        .on_window_event(handle_window_event)
        .on_command(command_dispatch)
        .setup([update = std::move(update)](const shell::App& app) { return app_setup(app, update); });
}

std::expected<void, std::string> app_setup(const shell::App& app, const UpdateStart& update) {
    // The pads start after the launcher page's first load, which they must not slow down.
    auto first_load = std::make_shared<FirstLoadGate>();
    std::function<void()> confirm;
    // confirm stays empty unless the tree awaits confirmation. The injected confirm is preferred;
    // otherwise the program folder's kept tree is confirmed and the result is discarded.
    if (update.tree.awaiting_confirmation)
        confirm = update.confirm ? update.confirm : [] { (void)shell::confirm_kept_tree(shell::program_folder()); };
    auto confirmed = std::make_shared<std::once_flag>();
    auto main_window = build_main_window(app, [first_load, confirm, confirmed](const std::string&, shell::PageLoadStage stage) {
        // Only the Finished stage counts. Later finished loads call open again, while call_once
        // keeps confirmation to a single run.
        if (stage != shell::PageLoadStage::Finished) return;
        first_load->open();
        if (confirm) std::call_once(*confirmed, confirm);
    });
    if (!main_window) return std::unexpected(main_window.error());
    try {
        start_gamepad_thread(app, first_load);
    } catch (const std::system_error& error) {
        // A gamepad thread that cannot start ends the process through fatal instead of returning a
        // setup error.
        fatal(std::string("the gamepad thread cannot start: ") + error.what());
    }
    auto task = update.task ? update.task
                            : [restarted_from = update.tree.left_version](shell::App app) { self_update(app, restarted_from); };
    // Started at once: the check runs once per start and waits for nothing.
    app.spawn([app, task] { task(app); });
    return {};
}

void on_second_instance(const shell::App& app, const std::vector<std::string>&, const std::string&) {
    show_main_window(app);
}

}  // namespace glimra
