#pragma once
// UTF-8 as the Encoding Standard decodes and encodes it.
#include <string>
#include <string_view>

namespace shell {

// Each invalid sequence (its longest valid beginning) becomes one U+FFFD.
std::string utf8_with_replacement(std::string_view bytes);

bool is_utf8(std::string_view bytes);

// Appends the code point's UTF-8 bytes (it must be a Unicode scalar value).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace shell
