#pragma once
// The host part of an address, read as the URL Standard's host parser would, or refused.
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Host names of ASCII letters, digits and hyphens in non-empty dot-separated labels, and
// dotted-quad IPv4 addresses written the one way the standard writes them back. For the
// special schemes (http, https, ...) the name is lower-cased, as the standard's domain
// reading does; other schemes keep it as written. Everything else is refused: percent
// escapes, IPv6 and other bracketed forms, non-ASCII and "xn--" labels (their reading
// goes through IDNA), empty labels, and names whose last label is a number unless the
// whole is a canonical dotted quad ("127.1", "0x7f.0.0.1" and "01.2.3.4" all read as
// other addresses).
std::optional<std::string> read_url_host(std::string_view text, bool special);

}  // namespace shell
