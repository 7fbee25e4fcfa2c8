#include "data/settings_file.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>

#include "data/data_folder.h"
#include "data/file_lock.h"
#include "data/owner_scope.h"
#include "data/replace_file.h"
#include "data/unreadable_copy.h"
#include "json/host_json.h"
#include "json/raw_object.h"

namespace glimra {

std::timed_mutex& settings_file_lock() {
    static std::timed_mutex lock;
    return lock;
}

namespace {

// The members the launcher reads and writes itself.
constexpr std::string_view kChoices[] = {"fullscreen", "remix"};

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

// What a save starts from: the members, and the content they came from (empty when they
// came from none).
struct SaveStart {
    RawObject members;
    std::string content;
};

// A file with content that gives no members (a typo from a hand edit, bytes that are not
// UTF-8, JSON of another kind) is kept beside it first, as the save would lose it; one past
// the size limit is moved aside whole, unread. A file that cannot be read gives the
// platform's error: replacing it would drop what it holds unseen.
std::expected<SaveStart, std::string> members_to_save_over(const std::filesystem::path& path) {
    auto readout = read_data_file(path, kMaxDataFileBytes);
    if (!readout) return std::unexpected(readout.error());
    if (readout->too_large) {
        if (auto moved = move_unreadable_aside(path); !moved) return std::unexpected(moved.error());
        return SaveStart{};
    }
    if (!readout->bytes) return SaveStart{};
    std::string& content = *readout->bytes;
    if (auto members = read_raw_object(content)) return SaveStart{std::move(*members), std::move(content)};
    if (only_white_space(content)) return SaveStart{};
    if (auto kept = keep_unreadable_copy(path, content); !kept) return std::unexpected(kept.error());
    return SaveStart{};
}

// The length of write_raw_object's text for members, without making it.
std::size_t written_size(const RawObject& members) {
    std::size_t size = 2 + (members.empty() ? 0 : members.size() - 1);
    for (const auto& [name, member] : members) size += member.key_text.size() + 1 + member.value_text.size();
    return size;
}

// Members too large to read back: only the launcher's own, and, should even those be, only
// the one saved.
void keep_only_choices(RawObject& members, const std::string& key) {
    std::erase_if(members, [](const auto& member) {
        return std::find(std::begin(kChoices), std::end(kChoices), member.first) == std::end(kChoices);
    });
    if (written_size(members) > kMaxDataFileBytes) std::erase_if(members, [&](const auto& member) { return member.first != key; });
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
    const auto members = load_settings_members(identifier, kChoices);
    if (!members) return {};
    // A kept value has no white space outside strings: a stored true reads exactly so.
    return {is_true(*members, "fullscreen"), is_true(*members, "remix")};
}

bool saved_fullscreen(std::string_view identifier) { return saved_choices(identifier).fullscreen; }

std::expected<void, std::string> save_setting(std::string_view identifier, const std::string& key,
                                              const shell::Json& value, std::chrono::milliseconds wait) {
    const auto path = settings_path(identifier);
    if (!path) return std::unexpected(std::string("No data folder"));
    const auto owner = OwnerScope::take(path->parent_path());
    if (!owner) return std::unexpected(owner.error());
    if (auto created = create_private_folder(path->parent_path()); !created) return created;

    // One wait for both locks: a save on a worker thread holds this one while it waits for
    // the other process.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::unique_lock hold(settings_file_lock(), deadline);
    if (!hold) return std::unexpected(path->filename().string() + " is held by another save");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const auto other_processes = FileLock::take(*path, std::max(left, std::chrono::milliseconds(0)));
    if (!other_processes) return std::unexpected(other_processes.error());
    auto start = members_to_save_over(*path);
    if (!start) return std::unexpected(start.error());
    RawObject& settings = start->members;
    settings.insert_or_assign(key, RawMember{write_json(shell::Json(key)), write_json(value)});
    // A save never writes what its own read would refuse.
    if (written_size(settings) > kMaxDataFileBytes) {
        if (!start->content.empty()) {
            if (auto kept = keep_unreadable_copy(*path, start->content); !kept) return std::unexpected(kept.error());
        }
        keep_only_choices(settings, key);
    }
    std::string().swap(start->content);  // not held while the new text is made
    return replace_file(*path, write_raw_object(settings), 0666, ExistingMode::Kept);
}

}  // namespace glimra
