#pragma once
// A line that a file or another program wrote, without the blanks around it (a CR included).
#include <string>
#include <string_view>

namespace shell {

inline std::string trimmed_text(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

}  // namespace shell
