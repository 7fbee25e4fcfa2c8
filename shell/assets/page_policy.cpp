/*
 * Builds the content security policy for one HTML response. The policy text is parsed into
 * directives in their own order, each style nonce placeholder in the page is replaced by its own
 * fresh nonce, those nonces are added to style-src and the given script hashes to script-src, and
 * the directives are joined back into text. A directive that has to be added goes at the end and
 * starts with 'self'.
 */
#include "page_policy.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "shell/assets.h"

namespace shell {
namespace {

// One policy directive: its name as written and its source words in order.
struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Splits on whitespace and drops empty words, so runs of blanks and blanks at either end produce
// nothing.
std::vector<std::string> split_blanks(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_blank(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !is_blank(text[i])) ++i;
        if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

// Splits on ';'. Segments with no words are skipped, so "a b; ;c" gives two directives, and the <=
// bound still handles the last segment when the text does not end with ';'.
std::vector<Directive> parse_policy(std::string_view policy) {
    std::vector<Directive> directives;
    std::size_t start = 0;
    while (start <= policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        auto words = split_blanks(policy.substr(start, end - start));
        if (!words.empty()) {
            Directive directive{words.front(), {words.begin() + 1, words.end()}};
            directives.push_back(std::move(directive));
        }
        start = end + 1;
    }
    return directives;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// Names are matched case-insensitively, and callers pass the name already lowercase.
Directive& directive_named(std::vector<Directive>& directives, std::string_view name) {
    for (auto& directive : directives)
        if (lower(directive.name) == name) return directive;
    directives.push_back({std::string(name), {"'self'"}});
    return directives.back();
}

// A source already listed is not added twice.
void add_source(Directive& directive, std::string_view source) {
    if (std::find(directive.sources.begin(), directive.sources.end(), source) == directive.sources.end())
        directive.sources.emplace_back(source);
}

std::string fresh_nonce() {
    // A page without fresh nonces must never go out; a dead random source is fatal.
    if (sodium_init() < 0) {
        std::fputs("GLIMRA: the system's random source is not available\n", stderr);
        std::abort();
    }
    // 18 random bytes encode to 24 base64 characters with no padding, because 18 is a multiple of
    // 3; the encoded length also counts the terminating NUL.
    unsigned char bytes[18];
    randombytes_buf(bytes, sizeof bytes);
    char text[sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, sodium_base64_VARIANT_ORIGINAL);
    return text;
}

std::string join(const std::vector<Directive>& directives) {
    std::string out;
    for (const auto& directive : directives) {
        if (!out.empty()) out += "; ";
        out += directive.name;
        for (const auto& source : directive.sources) out += ' ' + source;
    }
    return out;
}

}  // namespace

// The page is rewritten in place, and the returned policy fits this body only.
std::string fill_page_policy(std::vector<std::uint8_t>& page, std::string_view policy,
                             std::span<const std::string_view> script_hashes) {
    auto directives = parse_policy(policy);

    std::vector<std::uint8_t> filled;
    filled.reserve(page.size());
    std::vector<std::string> nonces;
    // The view reads the original bytes, which stay untouched until they are replaced after the
    // loop.
    const std::string_view text(reinterpret_cast<const char*>(page.data()), page.size());
    std::size_t at = 0;
    for (;;) {
        // Copies the text up to each placeholder, then a new nonce in its place, until no
        // placeholder is left; the rest of the page is copied on the way out.
        const std::size_t hit = text.find(kStyleNoncePlaceholder, at);
        const std::size_t end = hit == std::string_view::npos ? text.size() : hit;
        filled.insert(filled.end(), page.begin() + static_cast<std::ptrdiff_t>(at),
                      page.begin() + static_cast<std::ptrdiff_t>(end));
        if (hit == std::string_view::npos) break;
        nonces.push_back(fresh_nonce());
        filled.insert(filled.end(), nonces.back().begin(), nonces.back().end());
        at = hit + kStyleNoncePlaceholder.size();
    }
    page = std::move(filled);

    // style-src is touched only when the page had at least one placeholder.
    if (!nonces.empty()) {
        Directive& style = directive_named(directives, "style-src");
        for (const auto& nonce : nonces) add_source(style, "'nonce-" + nonce + "'");
    }
    if (!script_hashes.empty()) {
        Directive& script = directive_named(directives, "script-src");
        for (auto hash : script_hashes) add_source(script, hash);
    }
    return join(directives);
}

}  // namespace shell
