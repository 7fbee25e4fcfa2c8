/*
 * Decodes the name into scalar values one lead byte at a time, drops control characters, trims
 * White_Space from both ends and keeps at most 32 scalars before encoding them back to UTF-8.
 */
#include "game/player_name.h"

#include <vector>

#include "shell/utf8_text.h"

namespace glimra {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One scalar value from the front of text; invalid or overlong forms give U+FFFD for one byte.
char32_t next_scalar(std::string_view text, std::size_t& at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    int extra = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // The lead byte's top bits give the number of continuation bytes and the smallest value that
    // length may carry; a stray continuation byte or a lead of 0xF8 and above falls through to the
    // replacement.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        ++at;
        return kReplacement;
    }
    // The last byte needed sits at at + extra, so a lone 0xC3 at the end of a one-byte text gives
    // U+FFFD.
    if (at + extra >= text.size()) {  // cut short
        ++at;
        return kReplacement;
    }
    for (int i = 1; i <= extra; ++i) {
        unsigned char c = byte(at + i);
        if ((c & 0xC0) != 0x80) {
            ++at;
            return kReplacement;
        }
        value = (value << 6) | (c & 0x3F);
    }
    // Overlong, too large and surrogate values are rejected. C0 80 decodes to 0, which is below
    // 0x80, and only one byte is consumed, so the 0x80 then yields a second U+FFFD.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++at;
        return kReplacement;
    }
    at += extra + 1;
    return value;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

std::string clean_player_name(std::string_view name) {
    std::vector<char32_t> kept;
    for (std::size_t at = 0; at < name.size();) {
        char32_t c = next_scalar(name, at);
        if (!is_control(c)) kept.push_back(c);
    }
    std::size_t first = 0;
    std::size_t last = kept.size();
    while (first < last && is_white_space(kept[first])) ++first;
    while (last > first && is_white_space(kept[last - 1])) --last;
    // The cut follows the trim, so a name cut at a space keeps that space at its end.
    if (last - first > kPlayerNameScalars) last = first + kPlayerNameScalars;
    std::string out;
    for (std::size_t i = first; i < last; ++i) shell::append_utf8(out, kept[i]);
    return out;
}

}  // namespace glimra
