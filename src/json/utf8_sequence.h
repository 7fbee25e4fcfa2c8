#pragma once
// One well-formed UTF-8 sequence at a time.
#include <cstddef>
#include <string_view>

namespace glimra {

// Length of the well-formed UTF-8 sequence at text[i], with its code point in code, or 0
// when it is not one (overlong forms, surrogates and code points above U+10FFFF count as
// broken).
std::size_t utf8_sequence_length(std::string_view text, std::size_t i, unsigned& code);

}  // namespace glimra
