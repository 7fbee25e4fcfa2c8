/*
 * Finds the bodies of inline script elements in an HTML page and makes a hash source for each.
 * inline_scripts moves from one '<' to the next, skips comments, and matches <script without
 * regard to ASCII case. It reads the start tag's attributes to learn whether src is present, and
 * takes the text up to the next </script as the body. sha256_source turns bytes into a quoted,
 * base64 SHA-256 source expression of the form a content security policy uses.
 */
#include "inline_scripts.h"

#include <sodium.h>

#include <algorithm>

namespace glimra::tools {
namespace {

// Lowers ASCII only, so every needle passed to find_ci must already be lowercase.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Returns the first index at or after from where needle matches without regard to ASCII case, or
// npos if there is none.
std::size_t find_ci(std::string_view text, std::string_view needle, std::size_t from) {
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lower(text[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Reads the attributes of a start tag from just after its name; returns the index after '>'
// and whether a src attribute was present.
std::size_t read_attributes(std::string_view html, std::size_t i, bool& has_src) {
    has_src = false;
    while (i < html.size()) {
        while (i < html.size() && (is_space(html[i]) || html[i] == '/')) ++i;
        // A tag cut off by the end of the text ends the reading there.
        if (i >= html.size()) return i;
        if (html[i] == '>') return i + 1;
        std::size_t name_start = i;
        while (i < html.size() && !is_space(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/') ++i;
        std::string name;
        for (std::size_t k = name_start; k < i; ++k) name += lower(html[k]);
        // Only whether src is present matters, with or without a value.
        if (name == "src") has_src = true;
        while (i < html.size() && is_space(html[i])) ++i;
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && is_space(html[i])) ++i;
            // A quoted value may hold > and spaces, and an unclosed quote runs to the end of the
            // text.
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                const char quote = html[i++];
                while (i < html.size() && html[i] != quote) ++i;
                if (i < html.size()) ++i;
            } else {
                while (i < html.size() && !is_space(html[i]) && html[i] != '>') ++i;
            }
        }
    }
    return i;
}

}  // namespace

std::vector<std::string_view> inline_scripts(std::string_view html) {
    std::vector<std::string_view> scripts;
    std::size_t i = 0;
    while (i < html.size()) {
        const std::size_t tag = html.find('<', i);
        if (tag == std::string_view::npos) break;
        if (html.compare(tag, 4, "<!--") == 0) {
            const std::size_t close = html.find("-->", tag + 4);
            if (close == std::string_view::npos) break;
            i = close + 3;
            continue;
        }
        // "<script" is seven characters. The next one must be a space, > or /, so that names such
        // as <scripts do not count.
        const std::size_t after_name = tag + 7;
        // Searching only the text before after_name limits the match to exactly the position of
        // the tag.
        if (find_ci(html.substr(0, std::min(html.size(), after_name)), "<script", tag) == tag &&
            after_name < html.size() && (is_space(html[after_name]) || html[after_name] == '>' || html[after_name] == '/')) {
            bool has_src = false;
            const std::size_t body = read_attributes(html, after_name, has_src);
            // The body ends at the first </script in any case, with no parsing of what lies
            // inside. Without one, it runs to the end of the text.
            std::size_t end = find_ci(html, "</script", body);
            if (end == std::string_view::npos) end = html.size();
            // External scripts give no body, but the scan still resumes after their element.
            if (!has_src) scripts.push_back(html.substr(body, end - body));
            i = end;
            continue;
        }
        i = tag + 1;
    }
    return scripts;
}

std::string sha256_source(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // The size from libsodium's macro includes the terminating NUL, so the buffer can be appended
    // as a C string.
    char text[sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    // The result is 'sha256- followed by 44 base64 characters and a closing quote, because a
    // 32-byte digest encodes to 44 characters.
    return std::string("'sha256-") + text + "'";
}

}  // namespace glimra::tools
