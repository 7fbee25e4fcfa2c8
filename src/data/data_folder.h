#pragma once
// Where the host keeps the user's data: the user's application-data folder (the
// platform's) joined with the bundle identifier.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace glimra {

// A data file larger than this is unreadable content: reading it whole would hold the UI
// thread, and nothing the host keeps there needs a fraction of it.
inline constexpr std::size_t kMaxDataFileBytes = 4 * 1024 * 1024;

// The platform's user data folder joined with identifier; none when that folder does not
// resolve or the identifier is not one plain folder name.
std::optional<std::filesystem::path> data_folder(std::string_view identifier);
std::optional<std::filesystem::path> settings_path(std::string_view identifier);
std::optional<std::filesystem::path> session_path(std::string_view identifier);

// The value of an environment variable when it is set to an absolute path.
std::optional<std::filesystem::path> absolute_env_path(const char* name);

// Creates folder and every missing parent, closed to other users, as the owner of the
// folders it goes in (OwnerScope). Answers the platform's error text on failure.
std::expected<void, std::string> create_private_folder(const std::filesystem::path& folder);

}  // namespace glimra
