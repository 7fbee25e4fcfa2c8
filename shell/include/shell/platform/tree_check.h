#pragma once
// A program's check of its own tree. Started with kTreeCheckVariable set to "1", the program
// builds nothing but its backend (which loads the module and the web-process extension beside
// the program file), writes the version it carries as one line on its standard output and
// ends: with 0 when that worked. It takes no instance lock and opens no window, so the updater
// can run it on a new tree before that tree replaces the running one.

namespace shell {

inline constexpr const char* kTreeCheckVariable = "SHELL_TREE_CHECK";

bool tree_check_requested();

}  // namespace shell
