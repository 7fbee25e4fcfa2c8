#include "data/settings_file.h"

#include <optional>
#include <span>
#include <string_view>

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

// The file's members as their own texts (only those named, when names are given): none
// when it is missing, unreadable, too large, not UTF-8, not JSON or not an object.
std::optional<RawObject> load_settings_members(std::string_view identifier,
                                               std::optional<std::span<const std::string_view>> names = {}) {
    const auto path = settings_path(identifier);
    if (!path) return std::nullopt;
    const auto bytes = read_whole_file(*path, kMaxDataFileBytes);
    if (!bytes) return std::nullopt;
    return names ? read_raw_members(*bytes, *names) : read_raw_object(*bytes);
}

bool is_true(const RawObject& members, const std::string& name) {
    const auto found = members.find(name);
    return found != members.end() && found->second.value_text == "true";
}

bool only_white_space(std::string_view bytes) {
    return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The members a save starts from. A file with content that gives none (a typo from a hand
// edit, bytes that are not UTF-8, JSON of another kind, more than the size limit) is kept
// beside it first, as the save would lose it. A file that cannot be read gives the
// platform's error: replacing it would drop what it holds unseen.
std::expected<RawObject, std::string> members_to_save_over(const std::filesystem::path& path) {
    const auto bytes = read_existing_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return RawObject{};
    const std::string& content = **bytes;
    if (content.size() <= kMaxDataFileBytes) {
        if (auto members = read_raw_object(content)) return std::move(*members);
        if (only_white_space(content)) return RawObject{};
    }
    if (auto kept = keep_unreadable_copy(path, content); !kept) return std::unexpected(kept.error());
    return RawObject{};
}

}  // namespace

shell::Json load_settings(std::string_view identifier) {
    shell::Json settings = shell::Json::object();
    const auto members = load_settings_members(identifier);
    if (!members) return settings;
    // A member the JSON reader refuses (a number beyond the double range, a lone surrogate)
    // is left out here: the host reads none of those, and a save keeps the file's own text.
    for (const auto& [name, member] : *members) {
        if (auto value = read_json(member.value_text)) settings[name] = std::move(*value);
    }
    return settings;
}

SavedChoices saved_choices(std::string_view identifier) {
    static constexpr std::string_view kChoices[] = {"fullscreen", "remix"};
    const auto members = load_settings_members(identifier, kChoices);
    if (!members) return {};
    // A kept value has no white space outside strings: a stored true reads exactly so.
    return {is_true(*members, "fullscreen"), is_true(*members, "remix")};
}

bool saved_fullscreen(std::string_view identifier) { return saved_choices(identifier).fullscreen; }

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
