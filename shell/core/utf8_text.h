#pragma once
// UTF-8 as the Encoding Standard decodes it, for the URL reader and the query decoding.
#include <string>
#include <string_view>

namespace shell {

// Each invalid sequence (its longest valid beginning) becomes one U+FFFD.
std::string utf8_with_replacement(std::string_view bytes);

bool is_utf8(std::string_view bytes);

}  // namespace shell
