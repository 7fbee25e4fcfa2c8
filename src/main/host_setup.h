#pragma once
#include <expected>
#include <string>
#include <vector>

#include "shell/builder.h"

namespace glimra {

// The registrations of start-up, in their fixed order.
void register_host(shell::Builder& builder);

std::expected<void, std::string> app_setup(const shell::App& app);
void on_second_instance(const shell::App& app, const std::vector<std::string>& arguments,
                        const std::string& working_folder);

}  // namespace glimra
