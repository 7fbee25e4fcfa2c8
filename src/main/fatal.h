#pragma once
#include <string_view>

namespace glimra {

// One line on standard error, then the fail-fast end: no clean-up, no exit code of its own.
// For a broken invariant or a thread that cannot start.
[[noreturn]] void fatal(std::string_view report);

// A start that cannot go on (a missing or broken module of the installed tree): one line on
// standard error and exit status 1, no clean-up. Not a crash: nothing to dump or report.
[[noreturn]] void fail_start(std::string_view report);

}  // namespace glimra
