#pragma once
// A command line that CommandLineToArgvW (and the C runtime) splits back into exactly the
// given arguments, whatever spaces, quotes or backslashes they hold.
#include <expected>
#include <string>
#include <vector>

namespace shell::windows {

// Every argument is quoted. The program path (the first) is read without escapes, so it may
// hold no quote; no argument may hold a NUL.
std::expected<std::wstring, std::string> command_line_for(const std::vector<std::string>& arguments);

}  // namespace shell::windows
