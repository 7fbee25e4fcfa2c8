#pragma once
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "shell/builder.h"
#include "shell/platform/kept_tree.h"

namespace glimra {

// The update task setup starts, and what the start found beside the program's tree.
struct UpdateStart {
    std::function<void(shell::App)> task;  // self_update when empty
    shell::TreeStart tree;
    // The new tree's word once the launcher page has loaded, when its installer waits for it.
    std::function<void()> confirm;  // confirms the program's own tree when empty
};

// The registrations of start-up, in their fixed order.
void register_host(shell::Builder& builder, UpdateStart update = {});

std::expected<void, std::string> app_setup(const shell::App& app, const UpdateStart& update = {});
void on_second_instance(const shell::App& app, const std::vector<std::string>& arguments,
                        const std::string& working_folder);

}  // namespace glimra
