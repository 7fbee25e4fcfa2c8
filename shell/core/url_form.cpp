/*
 * Splits a query into decoded name and value pairs by the form-urlencoded rules, and encodes one
 * value the same way for building a query.
 */
#include "shell/hex_digit.h"
#include "shell/url.h"
#include "shell/utf8_text.h"

namespace shell {
namespace {

// application/x-www-form-urlencoded: "+" is a blank, then each "%" with two hex digits is
// the byte they name (any other "%" stays), and the bytes are read as UTF-8.
std::string form_decode(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes += ' ';
            continue;
        }
        // A "%" needs two more characters to be an escape, so "%4" at the end, or "%4G", is kept
        // as written; "a%41+b" reads as "aA b".
        const int high = c == '%' && i + 2 < text.size() ? hex_digit_value(text[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit_value(text[i + 2]) : -1;
        if (low < 0) {
            bytes += c;
            continue;
        }
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return utf8_with_replacement(bytes);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    // The <= bound lets an empty query or a trailing "&" end cleanly; empty pieces, as in
    // "a=1&&b", are skipped, and "a=1&b" gives (a, 1) and (b, "").
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        std::string_view piece = query.substr(start, end - start);
        if (!piece.empty()) {
            std::size_t eq = piece.find('=');
            if (eq == std::string_view::npos)
                pairs.emplace_back(form_decode(piece), "");
            else
                pairs.emplace_back(form_decode(piece.substr(0, eq)), form_decode(piece.substr(eq + 1)));
        }
        start = end + 1;
    }
    return pairs;
}

std::string encode_query_value(std::string_view value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        // Only letters, digits and "-._*" stay; a blank becomes "+", and every other byte, UTF-8
        // included, becomes "%" and two upper-case hex digits: "a b&" becomes "a+b%26".
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
            c == '_' || c == '*') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace shell
