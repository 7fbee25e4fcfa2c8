#include "data/session_token.h"

#include "shell/platform/user_data_protection.h"

namespace glimra {

// Bound to the user who runs the program: no key of the host's own.
std::expected<std::string, std::string> protect_session_token(const UserData&, std::string_view token) {
    return shell::protect_token(token);
}

std::optional<std::string> open_session_token(const UserData&, std::string_view stored) {
    return shell::open_token(stored);
}

}  // namespace glimra
