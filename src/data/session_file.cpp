#include "data/session_file.h"

#include <chrono>
#include <filesystem>

#include "data/data_folder.h"
#include "data/owner_scope.h"
#include "data/replace_file.h"
#include "data/session_token.h"
#include "data/unreadable_copy.h"
#include "json/host_json.h"

namespace glimra {
namespace {

std::optional<double> now_ms() {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    if (since_epoch.count() < 0) return std::nullopt;  // a clock set before 1970
    return static_cast<double>(since_epoch.count());
}

// A session file that cannot be read (another user's, one that never ends) would refuse
// every sign-in until mended by hand: it is moved beside, unread, and a sign-in replaces
// it. What it held is no session the launcher can use either way.
std::expected<void, std::string> set_aside_unreadable_session(const std::filesystem::path& path) {
    // A folder in the file's place is no file to keep: the save names it in the system's words.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return {};
    const auto readout = read_data_file(path, kMaxDataFileBytes);
    if (readout && !readout->too_large) return {};
    return move_unreadable_aside(path);
}

}  // namespace

std::mutex& session_file_lock() {
    static std::mutex lock;
    return lock;
}

std::optional<shell::Json> load_session(const UserData& user) {
    const auto now = now_ms();
    if (!now) return std::nullopt;
    return load_session_at(user, *now);
}

std::optional<shell::Json> load_session_at(const UserData& user, double now) {
    const auto path = session_path(user.identifier);
    if (!path) return std::nullopt;
    const auto bytes = read_whole_file(*path, kMaxDataFileBytes);
    if (!bytes) return std::nullopt;
    auto stored = read_json(*bytes);
    if (!stored || !stored->is_object()) return std::nullopt;

    const auto expires = stored->find("expiresAt");
    if (expires == stored->end() || !expires->is_number()) return std::nullopt;
    if (now > expires->get<double>() - kSessionMarginMs) return std::nullopt;

    const auto token = stored->find("token");
    const auto address = stored->find("address");
    const auto career = stored->find("career");
    if (token == stored->end() || !token->is_string()) return std::nullopt;
    if (address == stored->end() || !address->is_string()) return std::nullopt;
    // What set_session writes is a text; anything else is a file that was not written here.
    if (career != stored->end() && !career->is_string() && !career->is_null()) return std::nullopt;
    auto opened = open_session_token(user, token->get_ref<const std::string&>());
    if (!opened) return std::nullopt;

    return shell::Json{{"token", std::move(*opened)},
                       {"address", std::move(*address)},
                       {"career", career == stored->end() ? shell::Json() : std::move(*career)}};
}

std::expected<void, std::string> store_session(const UserData& user, const std::string& token,
                                               const std::string& address,
                                               const std::string& career, double expires_at) {
    const auto path = session_path(user.identifier);
    if (!path) return std::unexpected(std::string("No data folder"));
    // Before the owner is taken: a thread the key store starts would keep that identity.
    auto protected_token = protect_session_token(user, token);
    if (!protected_token) return std::unexpected(protected_token.error());
    const auto owner = OwnerScope::take(path->parent_path());
    if (!owner) return std::unexpected(owner.error());
    if (auto created = create_private_folder(path->parent_path()); !created) return created;

    const shell::Json session{{"address", address},
                              {"career", career},
                              {"expiresAt", expires_at},
                              {"token", std::move(*protected_token)}};
    std::lock_guard hold(session_file_lock());
    if (auto aside = set_aside_unreadable_session(*path); !aside) return aside;
    return replace_file(*path, write_json(session), 0600);
}

void remove_session(const UserData& user) {
    const auto path = session_path(user.identifier);
    if (!path) return;
    std::lock_guard hold(session_file_lock());
    remove_file(*path);
}

}  // namespace glimra
