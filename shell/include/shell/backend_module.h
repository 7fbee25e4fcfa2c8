#pragma once
// A backend built as a loadable module that exports one function, kBackendEntry:
// Backend* (char* error, size_t error_size), returning a new Backend the caller owns, or
// null with the reason written to error.
#include <expected>
#include <memory>
#include <string>

#include "shell/backend.h"
#include "shell/platform/program_file.h"

namespace shell {

inline constexpr const char* kBackendEntry = "shell_create_backend";

// Loads the module (kept loaded for the life of the process) and makes its backend.
std::expected<std::unique_ptr<Backend>, std::string> load_backend_module(const std::string& path);

}  // namespace shell
