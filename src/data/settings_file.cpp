#include "data/settings_file.h"

#include "data/data_folder.h"
#include "data/replace_file.h"
#include "json/host_json.h"
#include "json/raw_object.h"

namespace glimra {

std::mutex& settings_file_lock() {
    static std::mutex lock;
    return lock;
}

namespace {

// The file's members as their own texts: an empty object when it is missing, unreadable,
// not UTF-8, not JSON or not an object.
RawObject load_settings_members(const std::filesystem::path& path) {
    const auto bytes = read_whole_file(path);
    if (!bytes) return {};
    auto members = read_raw_object(*bytes);
    return members ? std::move(*members) : RawObject{};
}

}  // namespace

shell::Json load_settings(std::string_view identifier) {
    shell::Json settings = shell::Json::object();
    const auto path = settings_path(identifier);
    if (!path) return settings;
    // A member the JSON reader refuses (a number beyond the double range, a lone surrogate)
    // is left out here: the host reads none of those, and a save keeps the file's own text.
    for (const auto& [name, member] : load_settings_members(*path)) {
        if (auto value = read_json(member.value_text)) settings[name] = std::move(*value);
    }
    return settings;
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
    RawObject settings = load_settings_members(*path);
    settings.insert_or_assign(key, RawMember{write_json(shell::Json(key)), write_json(value)});
    return replace_file(*path, write_raw_object(settings), 0666, ExistingMode::Kept);
}

}  // namespace glimra
