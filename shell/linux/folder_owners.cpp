#include "folder_owners.h"

#include <sys/stat.h>

namespace shell::folder_owners_detail {
namespace {

std::string named(const OwnedFolder& folder) {
    return folder.path.string() + " (" + std::string(folder.writer) + ") belongs to uid " + std::to_string(folder.owner);
}

}  // namespace

uid_t owner_of_nearest(const std::filesystem::path& path) {
    for (std::filesystem::path at = path.lexically_normal();; at = at.parent_path()) {
        struct stat info {};
        // Through links: a write goes where the link leads.
        if (::stat(at.c_str(), &info) == 0) return info.st_uid;
        if (at == at.parent_path()) return 0;
    }
}

std::expected<std::optional<uid_t>, std::string> user_to_become(const std::vector<OwnedFolder>& folders,
                                                                 uid_t running_as,
                                                                 const std::function<bool(uid_t)>& known_user) {
    if (running_as != 0) {
        // What this process makes is its own whatever it does; another user's folder is a
        // place it was sent to by mistake. Root's are system places: their writes fail alone.
        for (const auto& folder : folders) {
            if (folder.owner != running_as && folder.owner != 0)
                return std::unexpected(named(folder) + ", not to uid " + std::to_string(running_as) +
                                       " that GLIMRA runs as");
        }
        return std::nullopt;
    }
    const OwnedFolder* first = folders.empty() ? nullptr : &folders.front();
    for (const auto& folder : folders) {
        if (folder.owner != first->owner)
            return std::unexpected("the folders GLIMRA writes belong to different users: " + named(*first) + ", " +
                                   named(folder));
    }
    if (first == nullptr || first->owner == 0) return std::nullopt;
    if (!known_user(first->owner))
        return std::unexpected(named(*first) + ", which has no entry in the user database: run GLIMRA as a user "
                               "of this system");
    return first->owner;
}

}  // namespace shell::folder_owners_detail
