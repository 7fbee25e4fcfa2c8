#pragma once
#include <span>
#include <string>
#include <string_view>

namespace glimra {

// One placeholder, braces included ("{VERSION}"), and the text that takes its place.
struct Fill {
    std::string_view placeholder;
    std::string value;
};

// Replaces every occurrence of each placeholder in one pass from the start: a value that
// went in is never scanned again, so a value holding a placeholder stays as it is.
std::string fill_placeholders(std::string_view text, std::span<const Fill> fills);

}  // namespace glimra
