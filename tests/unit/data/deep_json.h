#pragma once
// JSON text nested far deeper than any call stack holds one call per level for.
#include <cstddef>
#include <string>

namespace glimra::test {

inline constexpr std::size_t kHostileDepth = 100000;

// Arrays and objects, taking turns, nested depth times around a 1.
inline std::string nested_json(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += i % 2 == 0 ? "[" : "{\"k\":";
    text += "1";
    for (std::size_t i = depth; i-- > 0;) text += i % 2 == 0 ? "]" : "}";
    return text;
}

}  // namespace glimra::test
