#pragma once
// Setting references in the context files: "${key.path}" is the setting's text,
// "${origin:key.path}" the origin of that address; array elements are "key.path.N".
#include <expected>
#include <string>
#include <string_view>

#include "settings_file.h"

namespace glimra::tools {

std::expected<std::string, std::string> expand_settings(std::string_view text, const SettingsFile& settings);

}  // namespace glimra::tools
