#include "shell/url.h"

#include <array>

#include "url_host.h"
#include "shell/utf8_text.h"

// The reader follows the WHATWG URL Standard (the engine's reading) on the addresses it
// accepts: the same parts and the same serialization. It takes the standard's plain steps:
// leading and trailing C0 controls and blanks are stripped, scheme and special hosts are
// lower-cased, a default port is dropped, an empty http(s) path becomes "/", and the
// characters the standard escapes in a path, query or fragment are percent-encoded as it
// encodes them. A lone "%" stays as it is, as the standard keeps it.
//
// It refuses every address on which a reading by RFC 3986 and the standard's can part:
//  - a backslash anywhere (the standard takes it for "/" in http(s) addresses);
//  - a C0 control (tab, newline, ...) or DEL inside (the standard drops tabs and newlines);
//  - text that is not UTF-8;
//  - a scheme that is not followed by exactly "//" and a host for http, https, ws, wss and
//    ftp ("http:host", "http:/host", "http:///host"); the file scheme; a path with no
//    host ("app:/x") in other schemes;
//  - userinfo (an "@" before the host), an empty host, a host that read_url_host refuses;
//  - a port that is empty, has a leading zero or is above 65535;
//  - dot segments in a path: ".", "..", and their "%2e" spellings;
//  - "^" in a path (the standard's path encode set gained it; engines differ);
//  - a blank inside an opaque path (mailto:, tel:; the standard changed how it keeps one).
// A new-window request or a navigation hands the host the engine's own serialization,
// which none of these rules refuses, save the rare host that goes through IDNA.

namespace shell {
namespace {

bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

std::optional<int> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::string> read_scheme(std::string_view text) {
    if (text.empty() || !is_alpha(text[0])) return std::nullopt;
    std::string scheme;
    for (char c : text) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return scheme;
}

std::string_view strip_c0_and_blanks(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    return text;
}

bool has_control_or_backslash(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f || c == '\\') return true;
    return false;
}

// The standard's percent-encode sets, over the printable ASCII that reaches them (controls
// are refused before); every byte above 0x7E is encoded in all of them.
enum class Part { Path, SpecialQuery, Query, Fragment, OpaquePath };

bool encoded_in(Part part, unsigned char c) {
    if (c > 0x7e) return true;
    switch (part) {
        case Part::OpaquePath:
            return false;
        case Part::Fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case Part::Query:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case Part::SpecialQuery:
            return encoded_in(Part::Query, c) || c == '\'';
        case Part::Path:
            return encoded_in(Part::Query, c) || c == '?' || c == '`' || c == '{' || c == '}';
    }
    return true;
}

std::string percent_encoded(std::string_view text, Part part) {
    static constexpr std::array<char, 16> hex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    std::string out;
    for (unsigned char c : text) {
        if (encoded_in(part, c)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool is_dot_segment(std::string_view segment) {
    std::string lowered(segment);
    for (char& c : lowered)
        if (c == 'E') c = 'e';
    return lowered == "." || lowered == "%2e" || lowered == ".." || lowered == ".%2e" || lowered == "%2e." ||
           lowered == "%2e%2e";
}

// A path of "/"-separated segments, as it stands after the host.
std::optional<std::string> read_path(std::string_view path, bool special) {
    if (path.empty()) return std::string(special ? "/" : "");
    if (path.front() != '/' || path.find('^') != std::string_view::npos) return std::nullopt;
    std::size_t start = 1;
    for (;;) {
        std::size_t slash = path.find('/', start);
        auto segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (is_dot_segment(segment)) return std::nullopt;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return percent_encoded(path, Part::Path);
}

// Leaves port unset for the scheme's default port; false when the text is no port.
bool read_port(std::string_view text, std::string_view scheme, std::optional<int>& port) {
    if (text.empty() || text.size() > 5 || (text.size() > 1 && text[0] == '0')) return false;
    int value = 0;
    for (char c : text) {
        if (!is_digit(c)) return false;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return false;
    if (value != default_port(scheme)) port = value;
    return true;
}

// Host and port, from the text between "//" and the path.
bool read_authority(std::string_view authority, ParsedUrl& url, bool special) {
    if (authority.find('@') != std::string_view::npos) return false;
    std::size_t colon = authority.find(':');
    auto host = read_url_host(authority.substr(0, colon), special);
    if (!host) return false;
    url.host = std::move(*host);
    if (colon == std::string_view::npos) return true;
    return read_port(authority.substr(colon + 1), url.scheme, url.port);
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view text) {
    text = strip_c0_and_blanks(text);
    if (!is_utf8(text) || has_control_or_backslash(text)) return std::nullopt;
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto scheme = read_scheme(text.substr(0, colon));
    if (!scheme || *scheme == "file") return std::nullopt;
    ParsedUrl url;
    url.scheme = std::move(*scheme);
    const bool special = is_special(url.scheme);

    std::string_view rest = text.substr(colon + 1);
    std::optional<std::string_view> fragment;
    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    std::optional<std::string_view> query;
    if (std::size_t question = rest.find('?'); question != std::string_view::npos) {
        query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }

    std::string serialization = url.scheme + ":";
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        std::size_t slash = rest.find('/');
        if (!read_authority(rest.substr(0, slash), url, special)) return std::nullopt;
        auto path = read_path(slash == std::string_view::npos ? std::string_view() : rest.substr(slash), special);
        if (!path) return std::nullopt;
        url.path = std::move(*path);
        serialization += "//" + url.host;
        if (url.port) serialization += ":" + std::to_string(*url.port);
    } else {
        if (special || rest.starts_with("/") || rest.find(' ') != std::string_view::npos) return std::nullopt;
        url.path = percent_encoded(rest, Part::OpaquePath);
    }
    serialization += url.path;
    if (query) {
        url.query = percent_encoded(*query, special ? Part::SpecialQuery : Part::Query);
        serialization += "?" + url.query;
    }
    if (fragment) serialization += "#" + percent_encoded(*fragment, Part::Fragment);
    url.serialization = std::move(serialization);
    return url;
}

std::optional<std::string> url_origin(std::string_view text) {
    auto parsed = parse_url(text);
    if (!parsed || parsed->host.empty()) return std::nullopt;
    std::string origin = parsed->scheme + "://" + parsed->host;
    if (parsed->port) origin += ":" + std::to_string(*parsed->port);
    return origin;
}

}  // namespace shell
