/*
 * Adapts the user's key store to the token box: protecting needs a key store and answers a text
 * without one, while opening returns a clear token before it ever checks for keys.
 */
#include "data/session_token.h"

#include "data/token_box.h"

namespace glimra {

std::expected<std::string, std::string> protect_session_token(const UserData& user, std::string_view token) {
    if (!user.keys) return std::unexpected(std::string("No key store for the session token"));
    return protect_token(token, *user.keys);
}

std::optional<std::string> open_session_token(const UserData& user, std::string_view stored) {
    if (!is_protected_token(stored)) return std::string(stored);  // written in the clear by an older version
    if (!user.keys) return std::nullopt;
    return open_token(stored, *user.keys);
}

}  // namespace glimra
