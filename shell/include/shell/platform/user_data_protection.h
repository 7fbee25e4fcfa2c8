#pragma once
// Secrets at rest that only the user who stored them can read again: the system's per-user
// data protection. Windows only; on Linux the host seals them itself under a key from the
// user's key store.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The bytes protected for the current user (not for every user of the machine), without
// ever asking the user anything. Answers the system's error text on failure.
std::expected<std::string, std::string> protect_for_user(std::string_view plain);

// The plain bytes again, or none when the blob does not open for this user: another user's,
// damaged, cut short or not a protected blob at all.
std::optional<std::string> open_for_user(std::string_view protected_bytes);

// The text form kept in a file, told from a plain text by its prefix.
inline constexpr std::string_view kUserProtectedPrefix = "dpapi1:";

bool is_protected_token(std::string_view stored);

// "dpapi1:" + base64 (standard alphabet, padded, one line) of the protected bytes.
std::expected<std::string, std::string> protect_token(std::string_view token);

// The token itself. A text without the prefix is a token stored in the clear and comes back
// as it is; a prefixed text that is not exactly that form, or does not open, gives none.
std::optional<std::string> open_token(std::string_view stored);

}  // namespace shell
