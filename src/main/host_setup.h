#pragma once
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "shell/builder.h"

namespace glimra {

// The update task setup starts.
struct UpdateStart {
    std::function<void(shell::App)> task;  // self_update when empty
};

// The registrations of start-up, in their fixed order.
void register_host(shell::Builder& builder, UpdateStart update = {});

std::expected<void, std::string> app_setup(const shell::App& app, const UpdateStart& update = {});
void on_second_instance(const shell::App& app, const std::vector<std::string>& arguments,
                        const std::string& working_folder);

}  // namespace glimra
