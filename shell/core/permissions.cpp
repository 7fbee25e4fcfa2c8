/*
 * Decides whether a page may run a command: the table maps each command to entries, and an entry
 * allows a call when its origin kind matches and one of its window globs matches the label. An
 * entry without a remote pattern serves only kAppOrigin; one with a pattern serves only remote
 * origins that parse and match it on scheme, host and port. url_in_scope adds a per-entry address
 * check with '*' wildcards. The remaining functions validate origins, URL patterns and window
 * globs.
 */
#include "shell/permissions.h"

#include "shell/context.h"

namespace shell {
namespace {

// ASCII-only lowering; bytes outside A–Z are left as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string lowered(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) out += lower(c);
    return out;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The first character must be a letter: "svn+ssh" passes, "1http" fails.
bool valid_scheme(std::string_view scheme) {
    if (scheme.empty() || !is_alpha(scheme.front())) return false;
    for (char c : scheme)
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// A bracketed host needs at least one character inside, as in "[::1]". Otherwise a '/' fails, so
// an origin carrying a path never parses.
bool valid_host(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        for (char c : host.substr(1, host.size() - 2))
            if (!is_hex(c) && c != ':' && c != '.') return false;
        return true;
    }
    for (char c : host)
        if (!is_alpha(c) && !is_digit(c) && c != '-' && c != '.' && c != '_') return false;
    return true;
}

// Only http/ws and https/wss have defaults; other schemes compare their explicit ports, or their
// absence.
std::optional<int> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return std::nullopt;
}

// Matches '*' against any run of characters, everything else exactly.
bool wildcard_match(std::string_view text, std::string_view glob) {
    // Backtracking: after a mismatch the last '*' absorbs one more character. For "abc" against
    // "a*c": 'a' matches, '*' is noted, 'c' fails on 'b', the star takes 'b', then 'c' matches and
    // the glob ends.
    std::size_t t = 0, g = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (g < glob.size() && glob[g] == '*') {
            star = g++;
            resume = t;
        } else if (g < glob.size() && glob[g] == text[t]) {
            ++g;
            ++t;
        } else if (star != std::string_view::npos) {
            g = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (g < glob.size() && glob[g] == '*') ++g;
    return g == glob.size();
}

// A remote pattern serves only parsed remote origins matching it; no pattern serves only the local
// origin. An empty window glob list allows nothing.
bool entry_allows(const PermissionEntry& entry, std::string_view label, bool local,
                  const std::optional<OriginPattern>& origin) {
    if (entry.remote) {
        if (local || !origin || !origin_matches(*entry.remote, *origin)) return false;
    } else if (!local) {
        return false;
    }
    for (const auto& glob : entry.window_globs)
        if (label_matches_glob(label, glob)) return true;
    return false;
}

template <typename Visit>
bool any_allowing_entry(const PermissionTable& table, std::string_view command, std::string_view label,
                        std::string_view origin, Visit visit) {
    // An unknown command, or a non-local origin that does not parse, is refused before any entry
    // is checked.
    const auto found = table.commands.find(command);
    if (found == table.commands.end()) return false;
    const bool local = origin == kAppOrigin;
    // The origin is parsed once, not per entry; the first entry passing both its own test and
    // visit decides.
    const std::optional<OriginPattern> remote = local ? std::nullopt : parse_origin(origin);
    if (!local && !remote) return false;
    for (const auto& entry : found->second)
        if (entry_allows(entry, label, local, remote) && visit(entry)) return true;
    return false;
}

}  // namespace

bool label_matches_glob(std::string_view label, std::string_view glob) {
    const auto star = glob.find('*');
    // "main*" matches "main" and "main-2", "*" matches every label, and "a*b" matches nothing.
    if (star == std::string_view::npos) return label == glob;
    // Only a trailing '*' is a glob; anything else never matches.
    if (star != glob.size() - 1) return false;
    return label.starts_with(glob.substr(0, star));
}

bool is_allowed(const PermissionTable& table, std::string_view command, std::string_view label,
                std::string_view origin) {
    return any_allowing_entry(table, command, label, origin, [](const PermissionEntry&) { return true; });
}

bool url_in_scope(const PermissionTable& table, std::string_view command, std::string_view label,
                  std::string_view origin, std::string_view url) {
    // Schemes are case-insensitive; the rest of the address is compared as given.
    std::string normalized(url);
    const auto colon = normalized.find(':');
    if (colon == std::string::npos || !valid_scheme(std::string_view(normalized).substr(0, colon))) return false;
    for (std::size_t i = 0; i < colon; ++i) normalized[i] = lower(normalized[i]);
    return any_allowing_entry(table, command, label, origin, [&](const PermissionEntry& entry) {
        // An entry with no url_scope allows any address once its origin and window match.
        if (entry.url_scope.empty()) return true;
        for (const auto& glob : entry.url_scope)
            if (wildcard_match(normalized, glob)) return true;
        return false;
    });
}

std::optional<OriginPattern> parse_origin(std::string_view origin) {
    const auto separator = origin.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    const std::string_view scheme = origin.substr(0, separator);
    if (!valid_scheme(scheme)) return std::nullopt;
    const std::string_view rest = origin.substr(separator + 3);
    if (rest.empty()) return std::nullopt;

    std::string_view host = rest;
    std::optional<int> port;
    // For a bracketed host the port colon is searched after ']', so "[::1]:8443" gives host
    // "[::1]" and port 8443.
    const auto port_colon = rest.front() == '[' ? rest.find(':', rest.find(']')) : rest.find(':');
    if (port_colon != std::string_view::npos) {
        host = rest.substr(0, port_colon);
        const std::string_view digits = rest.substr(port_colon + 1);
        // At most five digits, so value stays well within int before the 1–65535 range check.
        if (digits.empty() || digits.size() > 5) return std::nullopt;
        int value = 0;
        for (char c : digits) {
            if (!is_digit(c)) return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 65535) return std::nullopt;
        port = value;
    }
    if (!valid_host(host)) return std::nullopt;
    return OriginPattern{lowered(scheme), lowered(host), port};
}

bool origin_matches(const OriginPattern& pattern, const OriginPattern& origin) {
    if (lowered(pattern.scheme) != lowered(origin.scheme)) return false;
    if (lowered(pattern.host) != lowered(origin.host)) return false;
    const auto scheme = lowered(pattern.scheme);
    const auto pattern_port = pattern.port ? pattern.port : default_port(scheme);
    const auto origin_port = origin.port ? origin.port : default_port(scheme);
    return pattern_port == origin_port;
}

std::expected<OriginPattern, std::string> parse_url_pattern(std::string_view pattern) {
    const auto separator = pattern.find("://");
    const auto path = separator == std::string_view::npos ? std::string_view::npos : pattern.find('/', separator + 3);
    if (path == std::string_view::npos || pattern.substr(path) != "/*")
        return std::unexpected("URL pattern \"" + std::string(pattern) + "\" must be scheme://host[:port]/*");
    auto origin = parse_origin(pattern.substr(0, path));
    if (!origin) return std::unexpected("URL pattern \"" + std::string(pattern) + "\" has no valid origin");
    if (origin->scheme != "https" && origin->scheme != "http")
        return std::unexpected("URL pattern \"" + std::string(pattern) + "\" must be http or https");
    return *origin;
}

std::expected<void, std::string> check_window_glob(std::string_view glob) {
    if (glob.empty()) return std::unexpected(std::string("an empty window glob"));
    for (std::size_t i = 0; i < glob.size(); ++i) {
        const char c = glob[i];
        if (c == '*') {
            if (i != glob.size() - 1)
                return std::unexpected("window glob \"" + std::string(glob) + "\": '*' may only end it");
            continue;
        }
        // A single '*' is allowed only as the last character, matching label_matches_glob's one
        // trailing wildcard.
        if (!is_alpha(c) && !is_digit(c) && c != '-' && c != '_' && c != '/' && c != ':')
            return std::unexpected("window glob \"" + std::string(glob) + "\" holds '" + std::string(1, c) + "'");
    }
    return {};
}

}  // namespace shell
