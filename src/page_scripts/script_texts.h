#pragma once
// The page-script texts that the build compiled in from src/page_scripts/scripts/*.js.
#include <optional>
#include <string_view>

namespace glimra::scripts {

// The text named after its file in upper case (INIT_SCRIPT from init_script.js), or none
// when the build carries no such file.
std::optional<std::string_view> find(std::string_view name);

}  // namespace glimra::scripts
