#include "updates/self_update.h"

#include <algorithm>

#include "shell/json.h"
#include "windows/window_labels.h"

namespace glimra {
namespace {

bool game_window_open(const shell::App& app) {
    auto labels = app.window_labels();
    return std::any_of(labels.begin(), labels.end(), [](const std::string& label) { return is_game_label(label); });
}

}  // namespace

std::expected<UpdateSteps, std::string> updater_steps(const shell::App& app, const std::string& restarted_from) {
    shell::UpdaterOptions options;
    options.settings = app.context().updates;
    options.running_version = app.context().version;
    options.restarted_from = restarted_from;
    auto updater = shell::Updater::build(std::move(options));
    if (!updater) return std::unexpected(updater.error());
    auto shared = std::make_shared<shell::Updater>(std::move(*updater));
    UpdateSteps steps;
    steps.check = [shared] { return shared->check(); };
    steps.installs_here = [shared] { return shared->installs_here(); };
    steps.download = [shared](const shell::AvailableUpdate& update) { return shared->download(update); };
    // The install's old tree waits for the restart's outcome.
    auto installed = std::make_shared<std::optional<shell::KeptTreeWatch>>();
    steps.install = [shared, installed](const shell::DownloadedPackage& package,
                                        const std::function<bool()>& may_swap) -> std::expected<bool, std::string> {
        auto done = shared->install(package, may_swap);
        if (!done) return std::unexpected(done.error());
        if (!*done) return false;
        installed->emplace(std::move(**done));
        return true;
    };
    steps.restart = [shared, installed, app]() -> std::expected<void, std::string> {
        if (!*installed) return std::unexpected(std::string("nothing was installed"));
        auto restarted = shared->restart(app, **installed);
        installed->reset();
        return restarted;
    };
    return steps;
}

void run_update(const shell::App& app, const UpdateSteps& steps) {
    auto update = steps.check();
    if (!update || !*update) return;
    if (!steps.installs_here()) return;  // run from the build tree, say: the page hears nothing
    if (game_window_open(app)) return;  // the next start looks again

    const std::string version = (*update)->version;
    app.emit(kUpdatingEvent, shell::Json(version));
    // From here the page promises a restart: every way out that does not restart takes that back.
    auto failed = [&] { app.emit(kUpdateFailedEvent, shell::Json(version)); };

    auto package = steps.download(**update);
    if (!package) return failed();
    auto later = [&] { app.emit(kUpdatedLaterEvent, shell::Json(nullptr)); };
    if (game_window_open(app)) return later();
    // The unpack and the program's check take seconds: a game opened meanwhile puts the swap off too.
    auto installed = steps.install(*package, [&] { return !game_window_open(app); });
    if (!installed) return failed();
    if (!*installed) return later();
    if (auto restarted = steps.restart(); !restarted) return failed();
}

void self_update(shell::App app, const std::string& restarted_from) {
    auto steps = updater_steps(app, restarted_from);
    if (!steps) return;
    run_update(app, *steps);
}

}  // namespace glimra
