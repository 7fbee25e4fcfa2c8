#include "data/settings_file.h"

#include "data/data_folder.h"
#include "data/replace_file.h"
#include "json/host_json.h"

namespace glimra {

std::mutex& settings_file_lock() {
    static std::mutex lock;
    return lock;
}

namespace {

shell::Json load_settings_file(const std::filesystem::path& path) {
    const auto bytes = read_whole_file(path);
    if (!bytes) return shell::Json::object();
    auto value = read_json(*bytes);
    if (!value || !value->is_object()) return shell::Json::object();
    return std::move(*value);
}

}  // namespace

shell::Json load_settings(std::string_view identifier) {
    const auto path = settings_path(identifier);
    if (!path) return shell::Json::object();
    return load_settings_file(*path);
}

bool saved_fullscreen(std::string_view identifier) {
    const shell::Json settings = load_settings(identifier);
    const auto found = settings.find("fullscreen");
    return found != settings.end() && found->is_boolean() && found->get<bool>();
}

std::expected<void, std::string> save_setting(std::string_view identifier, const std::string& key,
                                              const shell::Json& value) {
    const auto path = settings_path(identifier);
    if (!path) return std::unexpected(std::string("No data folder"));
    if (auto created = create_private_folder(path->parent_path()); !created) return created;

    std::lock_guard hold(settings_file_lock());
    shell::Json settings = load_settings_file(*path);
    settings[key] = value;
    return replace_file(*path, write_json(settings), 0666);
}

}  // namespace glimra
