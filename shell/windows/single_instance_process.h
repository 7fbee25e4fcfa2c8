#pragma once
// What this process passes on: its working folder and its command line, as UTF-8.
#include <string>
#include <vector>

namespace shell::windows {

// The empty text when the folder cannot be read.
std::string current_working_folder();
// The arguments as CommandLineToArgvW splits this process's command line, program path first;
// empty when it cannot be split.
std::vector<std::string> current_command_line();

}  // namespace shell::windows
