#pragma once
// Command lines of the build tools: "--name value" pairs, and the one-line failure.
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace glimra::tools {

// Prints "<tool>: error: <message>" and exits with 1.
[[noreturn]] void fail_tool(std::string_view tool, const std::string& message);

// The flags by name (without "--"); fails with `usage` on a stray word and names a missing
// required flag.
std::map<std::string, std::string> parse_flags(std::string_view tool, int argc, char** argv, const std::string& usage,
                                               std::initializer_list<const char*> required);

}  // namespace glimra::tools
