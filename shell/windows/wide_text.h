#pragma once
// The host speaks UTF-8; Windows speaks UTF-16. Ill-formed input becomes U+FFFD both ways.
#include <string>
#include <string_view>

namespace shell::windows {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view utf16);

// The text of GetLastError() (or of the given code), without its line break.
std::string system_error_text(unsigned long code);
std::string last_error_text();

}  // namespace shell::windows
