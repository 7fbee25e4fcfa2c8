#pragma once
#include <string_view>

namespace glimra {

// One line on standard error, then the fail-fast end: no clean-up, no exit code of its own.
[[noreturn]] void fatal(std::string_view report);

}  // namespace glimra
