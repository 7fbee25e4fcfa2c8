#pragma once
// Reading a command's arguments by key, with no conversion between kinds.
#include <expected>
#include <optional>
#include <string>

#include "shell/json.h"

namespace shell::args {

// Each returns the value, or the shell's argument error text naming key and command.
std::expected<std::string, std::string> text(const Json& args, const std::string& key,
                                             const std::string& command);
std::expected<std::optional<std::string>, std::string> optional_text(const Json& args,
                                                                     const std::string& key,
                                                                     const std::string& command);
std::expected<bool, std::string> boolean(const Json& args, const std::string& key,
                                         const std::string& command);
std::expected<std::optional<bool>, std::string> optional_boolean(const Json& args,
                                                                 const std::string& key,
                                                                 const std::string& command);
std::expected<double, std::string> number(const Json& args, const std::string& key,
                                          const std::string& command);
std::expected<Json, std::string> any(const Json& args, const std::string& key,
                                     const std::string& command);

}  // namespace shell::args
