#include "data/settings_file.h"

#include "data/data_folder.h"
#include "data/replace_file.h"
#include "data/unreadable_copy.h"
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

bool only_white_space(std::string_view bytes) {
    return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The members a save starts from. A file with content that gives none (a typo from a hand
// edit, bytes that are not UTF-8, JSON of another kind) is kept beside it first, as the
// save would lose it.
std::expected<RawObject, std::string> members_to_save_over(const std::filesystem::path& path) {
    const auto bytes = read_whole_file(path);
    if (!bytes) return RawObject{};
    if (auto members = read_raw_object(*bytes)) return std::move(*members);
    if (only_white_space(*bytes)) return RawObject{};
    if (auto kept = keep_unreadable_copy(path, *bytes); !kept) return std::unexpected(kept.error());
    return RawObject{};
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
    auto members = members_to_save_over(*path);
    if (!members) return std::unexpected(members.error());
    RawObject& settings = *members;
    settings.insert_or_assign(key, RawMember{write_json(shell::Json(key)), write_json(value)});
    return replace_file(*path, write_raw_object(settings), 0666, ExistingMode::Kept);
}

}  // namespace glimra
