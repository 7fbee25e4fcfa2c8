/*
 * Copies the text through, swapping each known placeholder found at a '{' for its value, from left
 * to right.
 */
#include "page_scripts/fill_placeholders.h"

namespace glimra {

std::string fill_placeholders(std::string_view text, std::span<const Fill> fills) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t open = text.find('{', at);
        if (open == std::string_view::npos) break;
        out.append(text, at, open - at);
        const Fill* match = nullptr;
        // The first matching fill in the span wins; empty placeholders are skipped so that the
        // scan always advances.
        for (const auto& fill : fills)
            if (!fill.placeholder.empty() && text.substr(open).starts_with(fill.placeholder)) {
                match = &fill;
                break;
            }
        if (match) {
            out += match->value;
            at = open + match->placeholder.size();
        } else {
            // An unmatched brace is copied, and the scan resumes one character past it.
            out += '{';
            at = open + 1;
        }
    }
    if (at < text.size()) out.append(text, at);
    return out;
}

}  // namespace glimra
