/*
 * Builds the command permission table from the context folder's permissions and capabilities
 * folders. read_permissions loads every permission file into a map from identifier to its allowed
 * commands, denied commands and URL scope. resolve_permissions then reads each capability and
 * checks its windows, local flag and remote origins. For every permission a capability grants, it
 * adds one table entry per command and per allowed origin. Both folders are read in sorted file
 * order, so entry order follows the file names; permissions are read first because capabilities
 * look them up by identifier.
 */
#include "permission_resolver.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "templates.h"

namespace glimra::tools {
namespace {

using OrderedJson = nlohmann::ordered_json;
namespace fs = std::filesystem;

// One permission definition as read from JSON; url_scope holds the scope globs that are copied
// into every table entry the permission produces.
struct Permission {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
    std::vector<std::string> url_scope;
};

std::expected<OrderedJson, std::string> read_json(const fs::path& file) {
    auto text = read_whole_file(file);
    if (!text) return std::unexpected(text.error());
    try {
        return OrderedJson::parse(*text);
    } catch (const std::exception& e) {
        return std::unexpected(file.filename().string() + ": not JSON: " + e.what());
    }
}

// Because the error_code overload is used, a missing or unreadable folder gives an empty list
// rather than an exception; callers report the empty list. Sorting makes the order independent of
// the file system.
std::vector<fs::path> json_files(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Command names use a-z, 0-9, '_', ':', '|' and '-', so "a_b:c|d-1" passes, while an upper-case
// letter or a space fails.
bool valid_command_name(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '|' || c == '-'))
            return false;
    return true;
}

std::expected<std::vector<std::string>, std::string> texts(const OrderedJson& node, const std::string& where) {
    std::vector<std::string> out;
    // An absent key reaches here as null and counts as an empty list.
    if (node.is_null()) return out;
    if (!node.is_array()) return std::unexpected(where + " must be a list of texts");
    for (const auto& item : node) {
        if (!item.is_string()) return std::unexpected(where + " must be a list of texts");
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Returns null for a non-object or a missing key, so lookups can be chained, as in
// member(member(item, "commands"), "allow"), without throwing; the value is returned by copy.
OrderedJson member(const OrderedJson& object, const char* key) {
    return object.is_object() && object.contains(key) ? object[key] : OrderedJson();
}

std::expected<std::map<std::string, Permission>, std::string> read_permissions(const fs::path& folder) {
    std::map<std::string, Permission> permissions;
    const auto files = json_files(folder);
    if (files.empty()) return std::unexpected("no permission files in " + folder.string());
    for (const auto& file : files) {
        auto root = read_json(file);
        if (!root) return std::unexpected(root.error());
        const std::string name = file.filename().string();
        const auto list = member(*root, "permissions");
        if (!list.is_array()) return std::unexpected(name + ": \"permissions\" must be a list");
        for (const auto& item : list) {
            const auto identifier = member(item, "identifier");
            if (!identifier.is_string()) return std::unexpected(name + ": a permission without an identifier");
            const std::string id = identifier.get<std::string>();
            const std::string where = name + ": " + id;
            Permission permission;
            auto allow = texts(member(member(item, "commands"), "allow"), where + ": commands.allow");
            auto deny = texts(member(member(item, "commands"), "deny"), where + ": commands.deny");
            if (!allow) return std::unexpected(allow.error());
            if (!deny) return std::unexpected(deny.error());
            permission.allow = *allow;
            permission.deny = *deny;
            if (permission.allow.empty() && permission.deny.empty())
                return std::unexpected(where + ": allows and denies nothing");
            for (const auto& command : permission.allow)
                if (!valid_command_name(command)) return std::unexpected(where + ": bad command name \"" + command + "\"");
            for (const auto& command : permission.deny)
                if (!valid_command_name(command)) return std::unexpected(where + ": bad command name \"" + command + "\"");
            const auto scope = member(member(item, "scope"), "allow");
            if (!scope.is_null()) {
                if (!scope.is_array()) return std::unexpected(where + ": scope.allow must be a list");
                for (const auto& entry : scope) {
                    const auto url = member(entry, "url");
                    // The only check on a scope URL is that it contains a ':', which is taken as
                    // the scheme separator.
                    if (!url.is_string() || url.get<std::string>().find(':') == std::string::npos)
                        return std::unexpected(where + ": each scope entry needs a \"url\" glob with a scheme");
                    permission.url_scope.push_back(url.get<std::string>());
                }
            }
            // Identifiers must be unique across all files, not just within one.
            if (!permissions.emplace(id, std::move(permission)).second)
                return std::unexpected(where + ": defined twice");
        }
    }
    return permissions;
}

}  // namespace

std::expected<shell::PermissionTable, std::string> resolve_permissions(const fs::path& context_dir,
                                                                       const SettingsFile& settings) {
    auto permissions = read_permissions(context_dir / "permissions");
    if (!permissions) return std::unexpected(permissions.error());

    shell::PermissionTable table;
    std::set<std::string> capability_ids;
    const auto files = json_files(context_dir / "capabilities");
    if (files.empty()) return std::unexpected("no capability files in " + (context_dir / "capabilities").string());
    for (const auto& file : files) {
        auto root = read_json(file);
        if (!root) return std::unexpected(root.error());
        const auto identifier = member(*root, "identifier");
        if (!identifier.is_string()) return std::unexpected(file.filename().string() + ": no identifier");
        const std::string where = "capability " + identifier.get<std::string>();
        if (!capability_ids.insert(identifier.get<std::string>()).second)
            return std::unexpected(where + ": defined twice");

        auto windows = texts(member(*root, "windows"), where + ": windows");
        if (!windows) return std::unexpected(windows.error());
        // Every capability must name at least one window, and each glob must pass
        // check_window_glob.
        if (windows->empty()) return std::unexpected(where + ": names no window");
        for (const auto& glob : *windows)
            if (auto checked = shell::check_window_glob(glob); !checked)
                return std::unexpected(where + ": " + checked.error());

        const auto local = member(*root, "local");
        if (!local.is_boolean()) return std::unexpected(where + ": \"local\" must be true or false");
        auto remote_texts = texts(member(*root, "remote"), where + ": remote");
        if (!remote_texts) return std::unexpected(remote_texts.error());
        std::vector<shell::OriginPattern> remote;
        for (const auto& text : *remote_texts) {
            auto expanded = expand_settings(text, settings);
            if (!expanded) return std::unexpected(where + ": " + expanded.error());
            auto pattern = shell::parse_url_pattern(*expanded);
            if (!pattern) return std::unexpected(where + ": " + pattern.error());
            // Duplicates are compared after parsing, so two different setting texts that resolve
            // to the same origin pattern are refused.
            if (std::find(remote.begin(), remote.end(), *pattern) != remote.end())
                return std::unexpected(where + ": the remote origin of " + *expanded +
                                       " is listed twice (two settings share one origin)");
            remote.push_back(*pattern);
        }
        // A capability must reach at least one kind of content: local, remote, or both.
        if (!local.get<bool>() && remote.empty()) return std::unexpected(where + ": allows neither local nor remote content");

        auto granted = texts(member(*root, "permissions"), where + ": permissions");
        if (!granted) return std::unexpected(granted.error());
        for (const auto& id : *granted) {
            const auto found = permissions->find(id);
            if (found == permissions->end()) return std::unexpected(where + ": unknown permission " + id);
            // A granted permission with any deny list is refused, because the table records only
            // allowed commands.
            if (!found->second.deny.empty())
                return std::unexpected(where + ": uses the deny permission " + id +
                                       "; the resolved table holds only what is allowed");
            // Each command gets one entry for local content, with no origin, and one entry per
            // remote pattern; each entry carries the window globs and the permission's scope.
            // Example: local true, remote [A, B] and allow [x, y] give x and y three entries each.
            // Entries from later capabilities are appended to the same command's list.
            for (const auto& command : found->second.allow) {
                auto& entries = table.commands[command];
                if (local.get<bool>()) entries.push_back({std::nullopt, *windows, found->second.url_scope});
                for (const auto& pattern : remote) entries.push_back({pattern, *windows, found->second.url_scope});
            }
        }
    }
    return table;
}

}  // namespace glimra::tools
