#pragma once
// Starting the program file again, as a process of its own that outlives this one.
#include <expected>
#include <string>
#include <vector>

namespace shell {

// The arguments this process was started with, the program path first.
std::vector<std::string> own_arguments();

// Starts `program` with `arguments` (argv[0] first) in a new session, with none of this
// process's descriptors but the standard three.
std::expected<void, std::string> start_detached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace shell
