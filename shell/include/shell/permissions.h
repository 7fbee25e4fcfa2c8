#pragma once
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// A remote URL pattern: one scheme, one exact host (and port), any path.
struct OriginPattern {
    std::string scheme;  // "https" in a release build
    std::string host;    // lower case
    std::optional<int> port;
    friend bool operator==(const OriginPattern&, const OriginPattern&) = default;
};

// One way to be allowed a command: local content, or a page on one remote origin,
// from a window whose label matches one of the globs (exact, or "prefix-*").
struct PermissionEntry {
    std::optional<OriginPattern> remote;  // none: local content
    std::vector<std::string> window_globs;
    // For a command that takes an address (the URL opener): the address globs it may be
    // given ("https://*"); empty when the command takes none.
    std::vector<std::string> url_scope;
};

// The resolved table the bridge checks: command name -> entries.
struct PermissionTable {
    std::map<std::string, std::vector<PermissionEntry>, std::less<>> commands;
};

bool label_matches_glob(std::string_view label, std::string_view glob);

// origin is the calling frame's origin as the engine reports it ("scheme://host[:port]").
bool is_allowed(const PermissionTable& table, std::string_view command, std::string_view label,
                std::string_view origin);

// For an allowed call of a command with an address scope: whether the address lies in the
// scope of an entry that allows the call. A call that is not allowed is never in scope.
bool url_in_scope(const PermissionTable& table, std::string_view command, std::string_view label,
                  std::string_view origin, std::string_view url);

// An origin exactly as an engine serialises one: "scheme://host[:port]", nothing more.
// Scheme and host come back lower case.
std::optional<OriginPattern> parse_origin(std::string_view origin);

// Same scheme, same host, same port (a missing port being the scheme's default).
bool origin_matches(const OriginPattern& pattern, const OriginPattern& origin);

// A capability's remote pattern "http[s]://host[:port]/*".
std::expected<OriginPattern, std::string> parse_url_pattern(std::string_view pattern);

// A window glob: an exact label, or a label prefix followed by one '*'.
std::expected<void, std::string> check_window_glob(std::string_view glob);

}  // namespace shell
