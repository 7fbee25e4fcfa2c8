/*
 * Finds the per-user configuration root and creates a folder path one level at a time.
 * user_data_root prefers an absolute XDG_CONFIG_HOME and otherwise appends .config to an absolute
 * HOME. create_user_folder walks the normalized path, makes each missing level and accepts levels
 * that already exist as folders.
 */
#include "shell/platform/user_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace shell {
namespace {

std::optional<std::filesystem::path> absolute_path_from(const char* variable) {
    const char* value = std::getenv(variable);
    // An empty or relative value counts as unset, so callers only ever get an absolute path.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace

std::optional<std::filesystem::path> user_data_root() {
    if (auto config = absolute_path_from("XDG_CONFIG_HOME")) return config;
    const auto home = absolute_path_from("HOME");
    if (!home) return std::nullopt;
    return *home / ".config";
}

std::expected<void, std::string> create_user_folder(const std::filesystem::path& folder) {
    const std::filesystem::path target = folder.lexically_normal();
    std::filesystem::path partial;
    int error = 0;
    for (const auto& part : target) {
        if (part.empty()) continue;
        partial /= part;
        if (part == "/") continue;
        // Missing parents are created too, each closed to other users; a level that already exists
        // keeps its own mode.
        if (::mkdir(partial.c_str(), 0700) == 0) {
            error = 0;
            continue;
        }
        error = errno;
        struct stat info{};
        if (error == EEXIST && ::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            error = 0;
            continue;
        }
        // A file in the way of a parent: the next step reports it as "Not a directory".
        if (error != EEXIST) break;
    }
    // Only the last level's outcome survives, because each later success resets error. A file in
    // the final place is therefore reported as "File exists".
    if (error != 0) return std::unexpected(std::system_category().message(error));
    return {};
}

}  // namespace shell
