/*
 * Checks a host label by label against a narrow set of characters, then checks numeric-looking
 * hosts as dotted quads. Only a host that passes both checks is returned, lower-cased for special
 * schemes.
 */
#include "url_host.h"

#include <vector>

namespace shell {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Splitting on every dot keeps empty labels: "a..b", a trailing dot or an empty host each yield an
// empty label, which read_url_host refuses.
std::vector<std::string_view> labels_of(std::string_view host) {
    std::vector<std::string_view> labels;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = host.find('.', start);
        labels.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return labels;
        start = dot + 1;
    }
}

// The standard sends a host whose last label reads as a number to its IPv4 parser.
bool reads_as_number(std::string_view label) {
    std::string_view digits = label;
    // Any decimal string counts as a number, and so does "0x" with only hex digits after it, even
    // none: "0x7f" and "0x" are numbers, "" and "12a" are not.
    bool hex = label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X');
    if (hex) digits.remove_prefix(2);
    for (char c : digits)
        if (hex ? !is_hex(c) : !is_digit(c)) return false;
    return hex || !digits.empty();
}

bool canonical_octet(std::string_view label) {
    if (label.empty() || label.size() > 3) return false;
    // Leading zeros and values over 255 are refused: "010" and "256" fail, "0" and "255" pass.
    if (label.size() > 1 && label[0] == '0') return false;
    int value = 0;
    for (char c : label) {
        if (!is_digit(c)) return false;
        value = value * 10 + (c - '0');
    }
    return value <= 255;
}

bool starts_with_ace_prefix(std::string_view label) {
    // OR-ing with 0x20 folds upper case, so "XN--" and "Xn--" match as well.
    return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
           label[3] == '-';
}

}  // namespace

std::optional<std::string> read_url_host(std::string_view text, bool special) {
    auto labels = labels_of(text);
    for (auto label : labels) {
        if (label.empty() || starts_with_ace_prefix(label)) return std::nullopt;
        for (char c : label)
            if (!is_alpha(c) && !is_digit(c) && c != '-') return std::nullopt;
    }
    if (reads_as_number(labels.back())) {
        if (labels.size() != 4) return std::nullopt;
        for (auto label : labels)
            if (!canonical_octet(label)) return std::nullopt;
    }
    std::string host(text);
    if (special)
        for (char& c : host)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return host;
}

}  // namespace shell
