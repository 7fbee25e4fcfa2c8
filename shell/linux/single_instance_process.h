#pragma once
#include <string>
#include <vector>

namespace shell::single_instance_detail {

// The empty text when the folder cannot be read (for instance, it was removed).
std::string current_working_folder();
// This process's arguments from /proc/self/cmdline, program path first; empty when unreadable.
std::vector<std::string> current_command_line();

}  // namespace shell::single_instance_detail
