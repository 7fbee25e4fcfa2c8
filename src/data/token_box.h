#pragma once
// The session token at rest: a secret box under the user's key, written as text that a
// reader tells from a plain token by its prefix.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "data/key_store.h"

namespace glimra {

inline constexpr std::string_view kProtectedTokenPrefix = "sbox1:";

bool is_protected_token(std::string_view stored);

// "sbox1:" + base64(nonce || box), under the user's key (made on first use).
std::expected<std::string, std::string> protect_token(std::string_view token, KeyStore& keys);

// The token itself. A text without the prefix is a token stored in the clear and comes
// back as it is; a protected one that no key opens gives none.
std::optional<std::string> open_token(std::string_view stored, KeyStore& keys);

}  // namespace glimra
