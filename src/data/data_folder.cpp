#include "data/data_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace glimra {
namespace {

bool is_plain_folder_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<std::filesystem::path> absolute_env_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> data_folder(std::string_view identifier) {
    if (!is_plain_folder_name(identifier)) return std::nullopt;
    std::optional<std::filesystem::path> config = absolute_env_path("XDG_CONFIG_HOME");
    if (!config) {
        const auto home = absolute_env_path("HOME");
        if (!home) return std::nullopt;
        config = *home / ".config";
    }
    return *config / std::filesystem::path(identifier);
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
    const std::filesystem::path target = folder.lexically_normal();
    std::filesystem::path partial;
    int error = 0;
    for (const auto& part : target) {
        if (part.empty()) continue;
        partial /= part;
        if (part == "/") continue;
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
    if (error != 0) return std::unexpected(std::system_category().message(error));
    return {};
}

}  // namespace glimra
