#pragma once
// Resolves the permission files and capabilities of the context folder into the table the
// shell checks. Fails on anything that does not compile: an unknown permission, a bad window
// glob, a remote pattern that is not scheme://host[:port]/*, a deny permission in use.
#include <expected>
#include <filesystem>
#include <string>

#include "settings_file.h"
#include "shell/permissions.h"

namespace glimra::tools {

std::expected<shell::PermissionTable, std::string> resolve_permissions(const std::filesystem::path& context_dir,
                                                                       const SettingsFile& settings);

}  // namespace glimra::tools
