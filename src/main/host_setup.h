#pragma once
#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "shell/builder.h"

namespace glimra {

// The update check can wait this long for the launcher page's first load.
inline constexpr std::chrono::seconds kUpdateStartLimit{10};

// The update task setup starts, and how long it waits for the launcher page's first load.
struct UpdateStart {
    std::function<void(shell::App)> task;  // self_update when empty
    std::chrono::milliseconds limit = kUpdateStartLimit;
};

// The registrations of start-up, in their fixed order.
void register_host(shell::Builder& builder, UpdateStart update = {});

std::expected<void, std::string> app_setup(const shell::App& app, const UpdateStart& update = {});
void on_second_instance(const shell::App& app, const std::vector<std::string>& arguments,
                        const std::string& working_folder);

}  // namespace glimra
