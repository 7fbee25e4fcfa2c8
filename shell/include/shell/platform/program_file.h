#pragma once
// The running program file, which start-up, restarts and the backend module are found by.
#include <string>

namespace shell {

// The running program file as it was when first asked (start-up asks at once), its folder
// and its name.
const std::string& program_file();
std::string program_folder();
std::string program_name();

}  // namespace shell
