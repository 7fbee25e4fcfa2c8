#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The table key a request path names: query and fragment dropped, percent-escapes decoded
// once, a leading slash, one trailing slash removed, the root meaning "/index.html".
// None when the path cannot name a stored file (bad escape, NUL, backslash, "." or ".."
// segments); such a request gets the launcher page.
std::optional<std::string> request_key(std::string_view request_path);

}  // namespace shell
