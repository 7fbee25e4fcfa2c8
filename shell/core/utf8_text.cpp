/*
 * Decodes bytes as UTF-8 with a small state machine that writes U+FFFD for each invalid sequence
 * and counts them. utf8_with_replacement keeps the decoded text; is_utf8 keeps only whether the
 * count stayed zero. append_utf8 writes a code point back as one to four bytes.
 */
#include "shell/utf8_text.h"

namespace shell {
namespace {

constexpr char32_t kReplacement = 0xfffd;

// The Encoding Standard's UTF-8 decoder; counts the replacements it made.
std::string decode(std::string_view bytes, int& replaced) {
    std::string out;
    char32_t code_point = 0;
    int needed = 0, seen = 0;
    // lower and upper bound the next continuation byte; they narrow only for the byte after E0,
    // ED, F0 or F4, which rules out overlong forms, surrogates and points above U+10FFFF.
    unsigned char lower = 0x80, upper = 0xbf;
    replaced = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (needed == 0) {
            ++i;
            if (byte <= 0x7f) {
                out += static_cast<char>(byte);
            } else if (byte >= 0xc2 && byte <= 0xdf) {
                needed = 1;
                code_point = byte & 0x1f;
            } else if (byte >= 0xe0 && byte <= 0xef) {
                if (byte == 0xe0) lower = 0xa0;
                if (byte == 0xed) upper = 0x9f;
                needed = 2;
                code_point = byte & 0x0f;
            } else if (byte >= 0xf0 && byte <= 0xf4) {
                if (byte == 0xf0) lower = 0x90;
                if (byte == 0xf4) upper = 0x8f;
                needed = 3;
                code_point = byte & 0x07;
            } else {
                // Bytes 80 to C1 and F5 to FF start no sequence; each gives one replacement.
                append_utf8(out, kReplacement);
                ++replaced;
            }
            continue;
        }
        // For E2 28, the 28 falls outside the range, one U+FFFD stands for the E2, and the 28 then
        // decodes as "(".
        if (byte < lower || byte > upper) {
            // The byte is read again as the start of what follows.
            code_point = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xbf;
            append_utf8(out, kReplacement);
            ++replaced;
            continue;
        }
        ++i;
        lower = 0x80;
        upper = 0xbf;
        code_point = (code_point << 6) | (byte & 0x3f);
        if (++seen == needed) {
            append_utf8(out, code_point);
            code_point = 0;
            needed = seen = 0;
        }
    }
    // Input that ends inside a sequence, such as a final lone E2, adds one last replacement.
    if (needed != 0) {
        append_utf8(out, kReplacement);
        ++replaced;
    }
    return out;
}

}  // namespace

std::string utf8_with_replacement(std::string_view bytes) {
    int replaced = 0;
    return decode(bytes, replaced);
}

bool is_utf8(std::string_view bytes) {
    int replaced = 0;
    (void)decode(bytes, replaced);
    return replaced == 0;
}

void append_utf8(std::string& out, char32_t code_point) {
    // The ranges pick the shortest form: U+00E9 is below 0x800 and becomes C3 A9.
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xc0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3f));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xe0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code_point & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code_point & 0x3f));
    }
}

}  // namespace shell
