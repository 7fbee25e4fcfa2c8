#pragma once
#include <string>

#include "app_config.h"
#include "settings_file.h"
#include "shell/permissions.h"

namespace glimra::tools {

// The source that defines glimra::generated_context().
std::string context_source(const AppConfig& config, const shell::PermissionTable& permissions,
                           const std::string& icon_png, const std::string& origin_note);

// glimra/generated_context.h
std::string context_header();

// glimra/addresses.h: every setting as a constant named by its key path joined with '_'.
std::expected<std::string, std::string> addresses_header(const SettingsFile& settings, const std::string& origin_note);

}  // namespace glimra::tools
