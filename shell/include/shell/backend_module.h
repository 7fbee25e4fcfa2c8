#pragma once
// A backend built as a loadable module that exports one function, kBackendEntry,
// returning a new Backend the caller owns.
#include <expected>
#include <memory>
#include <string>

#include "shell/backend.h"

namespace shell {

inline constexpr const char* kBackendEntry = "shell_create_backend";

// Loads the module (kept loaded for the life of the process) and makes its backend.
std::expected<std::unique_ptr<Backend>, std::string> load_backend_module(const std::string& path);

// The folder of the running program file.
std::string program_folder();

}  // namespace shell
