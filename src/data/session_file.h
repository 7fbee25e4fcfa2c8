#pragma once
// session.json: the signed-in session of the game service.
#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "data/user_data.h"
#include "shell/json.h"

namespace glimra {

// A session ends for the host this long before its expiresAt.
inline constexpr double kSessionMarginMs = 600000.0;

// The valid session: {token (opened), address, career (null when absent)}, or none when
// the file is missing, broken or larger than kMaxDataFileBytes, expiresAt is not a number or less than 10 minutes away,
// token or address is not a text, career is neither a text nor null, or the token cannot
// be opened.
std::optional<shell::Json> load_session(const UserData& user);
// The same at a given moment, in milliseconds since 1970-01-01 UTC.
std::optional<shell::Json> load_session_at(const UserData& user, double now_ms);

// Replaces session.json (mode 0600 on Linux) with these four values, the token protected.
// A file there that cannot be read, or is larger than kMaxDataFileBytes (one that never
// ends among them), is first moved beside as "session.json.unreadable" (see
// move_unreadable_aside). Answers "No data folder", or the key store's or the platform's
// error text.
std::expected<void, std::string> store_session(const UserData& user, const std::string& token,
                                               const std::string& address,
                                               const std::string& career, double expires_at);

// Deletes session.json; every failure is ignored.
void remove_session(const UserData& user);

// Held by every change of session.json in this process.
std::mutex& session_file_lock();

}  // namespace glimra
