/*
 * Works out where the host keeps a user's files. data_folder joins the platform's user data root
 * with an identifier that must be a single plain folder name, and settings_path and session_path
 * add a fixed file name to it, so each is none when the name or the root fails. absolute_env_path
 * accepts a variable only when its value begins with '/'. create_private_folder takes the folder
 * owner's identity before the platform makes the folder.
 */
#include "data/data_folder.h"

#include <cstdlib>
#include <iterator>

#include "data/owner_scope.h"
#include "shell/platform/user_folders.h"

namespace glimra {
namespace {

// One component with no root, in the platform's own path grammar ("a\b" and "C:x" are
// more than a name on Windows).
bool is_plain_folder_name(std::string_view name) {
    // A null byte would end the name early at any C-string call, and "." and ".." are single
    // components that still lead to the root itself or to the folder above it.
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) return false;
    const std::filesystem::path path(name);
    // For example, "a/b" has two components and "/a" has a root, so both are refused.
    return !path.has_root_path() && std::distance(path.begin(), path.end()) == 1;
}

}  // namespace

std::optional<std::filesystem::path> absolute_env_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> data_folder(std::string_view identifier) {
    if (!is_plain_folder_name(identifier)) return std::nullopt;
    auto root = shell::user_data_root();
    if (!root) return std::nullopt;
    return *root / std::filesystem::path(identifier);
}

std::optional<std::filesystem::path> settings_path(std::string_view identifier) {
    auto folder = data_folder(identifier);
    if (!folder) return std::nullopt;
    return *folder / "settings.json";
}

std::optional<std::filesystem::path> session_path(std::string_view identifier) {
    auto folder = data_folder(identifier);
    if (!folder) return std::nullopt;
    return *folder / "session.json";
}

std::expected<void, std::string> create_private_folder(const std::filesystem::path& folder) {
    const auto owner = OwnerScope::take(folder);
    if (!owner) return std::unexpected(owner.error());
    return shell::create_user_folder(folder);
}

}  // namespace glimra
