#pragma once
// The update task: at start-up, find a newer version, download it and install it, never
// while a game window is open. It reports nothing but its events.
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "shell/app.h"
#include "shell/updater.h"

namespace glimra {

inline constexpr const char* kUpdatingEvent = "glimra://updating";
inline constexpr const char* kUpdatedLaterEvent = "glimra://updated-later";
// Takes back the updating notice: the download, its check or the install failed after it.
inline constexpr const char* kUpdateFailedEvent = "glimra://update-failed";

// What the task asks of the updater and of the shell, in the order of use.
struct UpdateSteps {
    std::function<std::expected<std::optional<shell::AvailableUpdate>, std::string>()> check;
    std::function<bool()> installs_here;  // false: not an installed tree, nothing may be replaced
    std::function<std::expected<shell::DownloadedPackage, std::string>(const shell::AvailableUpdate&)> download;
    // Asks `may_swap` right before the swap; false when that put the install off, nothing changed.
    std::function<std::expected<bool, std::string>(const shell::DownloadedPackage&, const std::function<bool()>& may_swap)>
        install;
    std::function<std::expected<void, std::string>()> restart;  // returns only when it failed, the old tree back
};

// The real steps: the updater built from the app's update settings and version.
// `restarted_from`: the version an update restart left, when this start is one.
std::expected<UpdateSteps, std::string> updater_steps(const shell::App& app, const std::string& restarted_from = {});

// The task's body on given steps.
void run_update(const shell::App& app, const UpdateSteps& steps);

// Started once by setup on a worker; nothing waits for it.
void self_update(shell::App app, const std::string& restarted_from = {});

}  // namespace glimra
