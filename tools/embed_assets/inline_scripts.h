#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace glimra::tools {

// The texts of an HTML page's inline script elements (those without a src attribute),
// skipping comments, in document order.
std::vector<std::string_view> inline_scripts(std::string_view html);

// "'sha256-<base64>'" of the bytes.
std::string sha256_source(std::string_view bytes);

}  // namespace glimra::tools
