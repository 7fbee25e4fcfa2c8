#pragma once
// The session token at rest, as the user's platform protects it: on Linux a secret box
// under the key in the user's key store (token_box.h), on Windows the system's per-user
// data protection. Either form is text that a reader tells from a plain token by its prefix.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "data/user_data.h"

namespace glimra {

// The token in its protected form; answers the error's text when it cannot be protected.
std::expected<std::string, std::string> protect_session_token(const UserData& user, std::string_view token);

// The token itself. A stored text that is not in the protected form is a token stored in
// the clear and comes back as it is; a protected one that does not open gives none.
std::optional<std::string> open_session_token(const UserData& user, std::string_view stored);

}  // namespace glimra
