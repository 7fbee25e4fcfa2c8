/*
 * Turns a raw request path into the key used for the asset table by decoding it once and rejecting
 * decoded forms that could name something outside the stored files.
 */
#include "request_key.h"

#include "shell/hex_digit.h"

namespace shell {
namespace {

// Fails on a '%' that is not followed by two hex digits. "%2F" decodes to '/', which then counts
// as a segment separator in the dot-segment check.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_digit_value(text[i + 1]);
        const int low = hex_digit_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Looks at every slash-separated segment, including empty ones: "/a/../b" is rejected, while
// "/a..b" is accepted.
bool has_dot_segment(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "." || segment == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::optional<std::string> request_key(std::string_view request_path) {
    const std::size_t cut = request_path.find_first_of("?#");
    if (cut != std::string_view::npos) request_path = request_path.substr(0, cut);

    auto decoded = percent_decode(request_path);
    if (!decoded) return std::nullopt;
    std::string key = std::move(*decoded);
    // These checks run after decoding, so "%00" and "%5C" are rejected as well.
    if (key.find('\0') != std::string::npos || key.find('\\') != std::string::npos) return std::nullopt;
    if (has_dot_segment(key)) return std::nullopt;

    // For example, "a/b/" becomes "/a/b", and an empty path becomes "/" and then "/index.html".
    if (key.empty() || key.front() != '/') key.insert(key.begin(), '/');
    if (key.size() > 1 && key.back() == '/') key.pop_back();
    if (key == "/") key = "/index.html";
    return key;
}

}  // namespace shell
