#pragma once
// The user's own folder for application data, which the host keeps its files under.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace shell {

// The base folder of the user's application data: on Windows the roaming application-data
// known folder; on Linux $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config
// when HOME is one. None when it cannot be resolved. Nothing is created.
std::optional<std::filesystem::path> user_data_root();

// Creates folder and every missing parent, closed to other users (mode 0700 on Linux; on
// Windows the access that the user's profile passes down). An existing folder is success.
// Answers the platform's error text on failure.
std::expected<void, std::string> create_user_folder(const std::filesystem::path& folder);

}  // namespace shell
